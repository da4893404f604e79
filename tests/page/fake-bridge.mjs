// A stand-in for the program's window.bridge, installed before the page's own script runs.
// It records every call (arguments as JSON, as the real bridge passes them) and answers like the
// program: the long jobs resolve null at once; save_config refuses arguments of the wrong type.
// The function runs inside the page, so it may use nothing from this module's scope.
export function installFakeBridge(setup) {
  const state = {
    config: setup.config ?? {},
    worlds: setup.worlds ?? [],
    archives: setup.archives ?? [],
    backupDir: setup.backupDir ?? '/home/player/Documents/World_Backup',
    pickedFolder: setup.pickedFolder ?? null,
    renameResult: setup.renameResult ?? true,
    failures: setup.failures ?? {},
  };
  window.__fake = state;
  window.__calls = [];
  window.__cspViolations = [];
  document.addEventListener('securitypolicyviolation', (e) => {
    window.__cspViolations.push(`${e.violatedDirective} ${e.blockedURI}`);
  });
  if (setup.noBridge) return;

  const copy = (value) => (value === undefined ? null : JSON.parse(JSON.stringify(value)));
  const SAVE_TYPES = ['string', 'boolean', 'string', 'boolean', 'integer', 'string'];
  const typeOf = (v) => (Number.isInteger(v) ? 'integer' : typeof v);

  const answers = {
    minimize_window: () => null,
    close_window: () => null,
    get_active_backup_dir: () => state.backupDir,
    open_backup_directory: () => null,
    select_custom_path: () => {
      if (state.pickedFolder) state.backupDir = state.pickedFolder;
      return state.pickedFolder;
    },
    push_status: (message, token) => { window.updateUIStatus(message, `var(${token})`); return null; },
    load_config: () => copy(state.config),
    save_raw_config: (config) => { state.config = config; return null; },
    save_config: (...args) => {
      if (args.length !== 6) throw new Error(`save_config takes 6 arguments, got ${args.length}`);
      args.forEach((v, i) => {
        if (typeOf(v) !== SAVE_TYPES[i]) throw new Error(`save_config argument ${i + 1} must be ${SAVE_TYPES[i]}`);
      });
      const keys = ['channel_id', 'auto_pilot', 'theme', 'ignore_launches', 'smart_storage', 'target_world'];
      keys.forEach((k, i) => { state.config[k] = args[i]; });
      return null;
    },
    scan_worlds: () => copy(state.worlds),
    get_archives_data: () => copy(state.archives),
    rename_archive: (oldName, newName) => {
      if (state.renameResult !== true) return false;
      const entry = state.archives.find((a) => a.name === oldName);
      if (!entry) return false;
      const kept = oldName.length > 18 && oldName.slice(-18).startsWith('_20') ? oldName.slice(-18) : '';
      entry.name = newName.replace(/[^\p{L}\p{N} _-]/gu, '').trim() + kept;
      return true;
    },
    export_mcworld: () => null,
    trigger_backup: () => null,
    trigger_restore: () => null,
    toggle_auto_pilot: () => null,
    start_window_drag: () => null,
  };
  if (setup.withoutDrag) delete answers.start_window_drag;

  const bridge = {};
  for (const [name, answer] of Object.entries(answers)) {
    bridge[name] = (...args) => {
      window.__calls.push({ name, args: copy(args) });
      if (state.failures[name]) return Promise.reject(new Error(state.failures[name]));
      try {
        return Promise.resolve(copy(answer(...copy(args))));
      } catch (err) {
        return Promise.reject(err);
      }
    };
  }
  window.bridge = bridge;
}

// Demo data shaped like the program's answers.
export const demo = {
  config: {
    channel_id: 'QRN-7F3K-22',
    auto_pilot: false,
    theme: 'dark',
    ignore_launches: true,
    smart_storage: 5,
    target_world: 'Sky Farm 1.5',
    custom_path: '',
    analytics_playtime_sec: 45296.4,
    analytics_saves: 27,
  },
  worlds: ['Sky Farm 1.5', 'My World', 'Hardcore Caves', 'Creative Build'],
  archives: [
    { name: 'Sky Farm 15_2024_06_14_213408', size: '148.2 MB', date: 'Jun 14, 2024 @ 09:34 PM', timestamp_raw: 1718400848 },
    { name: 'Sky Farm 15_2024_06_13_190255', size: '147.9 MB', date: 'Jun 13, 2024 @ 07:02 PM', timestamp_raw: 1718298175 },
    { name: 'My World_2024_06_12_170112', size: '63.4 MB', date: 'Jun 12, 2024 @ 05:01 PM', timestamp_raw: 1718204472 },
    { name: 'Hardcore Caves_2024_06_10_221530', size: '212.7 MB', date: 'Jun 10, 2024 @ 10:15 PM', timestamp_raw: 1718057730 },
    { name: 'Before the Wither fight_2024_06_08_153000', size: '201.3 MB', date: 'Jun 08, 2024 @ 03:30 PM', timestamp_raw: 1717860600 },
  ],
  backupDir: '/home/player/Documents/World_Backup',
};
