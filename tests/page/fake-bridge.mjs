// A stand-in for the program's window.bridge, installed before the page's own script runs.
// It offers the operations of the table that the build writes out of the program's bridge
// (setup.operations), refuses a call with the wrong number or kinds of arguments as the program
// does, records every call (arguments as JSON, as the real bridge passes them) and answers like
// the program: the long jobs resolve null at once.
// The function runs inside the page, so it may use nothing from this module's scope.
export function installFakeBridge(setup) {
  const state = {
    config: setup.config ?? {},
    worlds: setup.worlds ?? [],
    archives: setup.archives ?? [],
    diskUse: setup.diskUse ?? null,
    backupDir: setup.backupDir ?? '/home/player/Documents/World_Backup',
    pickedFolder: setup.pickedFolder ?? null,
    renameResult: setup.renameResult ?? true,
    failures: setup.failures ?? {},
    levelNames: setup.levelNames ?? {},  // snapshot name to the display name its levelname.txt gives
    trash: setup.trash ?? true,          // false: the desktop has no trash for the backup folder
    defaultBackupDir: setup.defaultBackupDir ?? '/home/player/Documents/World_Backup',
    programInfo: setup.programInfo ?? { version: '2.0', gateway: false, tray: true },
    worldRoots: setup.worldRoots ?? ['/home/player/.local/share/mcpelauncher/games/com.mojang/minecraftWorlds'],
    worldFolders: setup.worldFolders ?? {},
    madeFrom: setup.madeFrom ?? {},      // snapshot name to the world folder the store records
    retentionSummary: setup.retentionSummary ?? 'Keeps the newest 5 of all worlds together.',
    offsite: setup.offsite ?? { targets: [], copies: {} },  // as get_offsite_state answers
    remote: setup.remote ?? {},          // target to its whole copies, as get_remote_snapshots answers
    damaged: setup.damaged ?? {},
    backupWarning: setup.backupWarning ?? { missing: null, line: null, unseen: null },        // snapshot name to what its check finds wrong now
    addedFolders: setup.addedFolders ?? [],       // the world folders the user added
    pickedWorldFolder: setup.pickedWorldFolder ?? null,
  };
  window.__fake = state;
  window.__calls = [];
  window.__cspViolations = [];
  document.addEventListener('securitypolicyviolation', (e) => {
    window.__cspViolations.push(`${e.violatedDirective} ${e.blockedURI}`);
  });
  if (setup.noBridge) return;

  const copy = (value) => (value === undefined ? null : JSON.parse(JSON.stringify(value)));
  const { kinds, operations, settings } = setup.operations;
  // Whether a setting takes a value, as the program's table says.
  const inRange = (rule, v) => Number.isFinite(v) && v >= rule.min && (rule.max === null || v <= rule.max);
  const settingTakes = (rule, v) => ({
    text: () => typeof v === 'string',
    folder: () => typeof v === 'string',
    flag: () => typeof v === 'boolean',
    choice: () => rule.choices.includes(v),
    whole: () => Number.isInteger(v) && inRange(rule, v),
    number: () => typeof v === 'number' && inRange(rule, v),
    list: () => Array.isArray(v) && v.every((item) => typeof item === 'string'),
  })[rule.kind]();
  // What a JSON value of each kind the table names looks like.
  const isKind = {
    text: (v) => typeof v === 'string',
    optional_text: (v) => typeof v === 'string' || v === null,
    boolean: (v) => typeof v === 'boolean',
    integer: (v) => Number.isInteger(v),
    object: (v) => typeof v === 'object' && v !== null && !Array.isArray(v),
    optional_boolean: (v) => typeof v === 'boolean' || v === null,
    optional_integer: (v) => Number.isInteger(v) || v === null,
  };
  // Why the program would refuse these arguments, in its words; null when it takes them.
  const refusal = (operation, args) => {
    const wanted = operation.arguments;
    if (args.length !== wanted.length) {
      return `'${operation.name}' takes ${wanted.length} argument(s), got ${args.length}`;
    }
    const wrong = wanted.findIndex((kind, i) => !isKind[kind](args[i]));
    return wrong < 0 ? null : `argument ${wrong + 1} of '${operation.name}' must be ${kinds[wanted[wrong]]}`;
  };

  // The snapshot of that name, as the program refuses one it does not list.
  const listed = (name) => {
    const entry = state.archives.find((a) => a.name === name);
    if (!entry) throw new Error(`Snapshot not found: ${name}`);
    return entry;
  };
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
      const keys = ['channel_id', 'auto_pilot', 'theme', 'ignore_launches', 'smart_storage', 'target_world'];
      // Each value held to its setting's rule, from the program's own table, in the program's words.
      keys.forEach((key, i) => {
        const rule = settings.find((setting) => setting.key === key);
        if (args[i] !== null && !settingTakes(rule, args[i])) {
          throw new Error(`${key} takes ${rule.description}, not ${JSON.stringify(args[i])}`);
        }
      });
      // A null leaves the setting as it is.
      keys.forEach((k, i) => { if (args[i] !== null) state.config[k] = args[i]; });
      return null;
    },
    scan_worlds: () => copy(state.worlds),
    get_archives_data: () => copy(state.archives),
    get_disk_use: () => copy(state.diskUse),
    get_offsite_state: () => copy(state.offsite),
    // A target the test gives no copies for cannot be read, as an unplugged drive.
    get_remote_snapshots: (target) => {
      if (!state.remote[target]) throw new Error(`${target} is not there (a drive not plugged in, a share not mounted?)`);
      return copy(state.remote[target]);
    },
    pull_snapshot: () => null,
    get_backup_folder_warning: () => copy(state.backupWarning),
    backup_warning_seen: () => { state.backupWarning.unseen = null; return null; },
    set_settings: (changes) => {
      for (const [key, value] of Object.entries(changes)) {
        const rule = settings.find((setting) => setting.key === key);
        if (!rule) throw new Error(`no setting named '${key}'`);
        if (!settingTakes(rule, value)) throw new Error(`${key} takes ${rule.description}, not ${JSON.stringify(value)}`);
      }
      Object.assign(state.config, changes);
      return null;
    },
    // The program's line is its own; the stand-in answers with the one the test gives.
    get_retention: () => ({
      limit: state.config.smart_storage ?? 5,
      daily: state.config.keep_daily ?? 0,
      weekly: state.config.keep_weekly ?? 0,
      monthly: state.config.keep_monthly ?? 0,
      summary: state.retentionSummary,
      hint: state.config.keep_daily || state.config.keep_weekly || state.config.keep_monthly ? 'of all worlds + history' : 'of all worlds together',
    }),
    // The program's rule, as far as a stand-in needs it.
    preview_rename: (oldName, newName) => {
      const kept = oldName.length > 18 && oldName.slice(-18).startsWith('_20') ? oldName.slice(-18) : '';
      const part = newName.replace(/[^\p{L}\p{N} _-]/gu, '').trim();
      return /[\p{L}\p{N}]/u.test(part) ? { name: part + kept, reason: '' }
        : { name: null, reason: `'${newName}' has no letter or digit to name a folder with` };
    },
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
    pin_snapshot: (name) => { listed(name).pinned = true; return null; },
    unpin_snapshot: (name) => { listed(name).pinned = false; return null; },
    // As the program finds it: by the name part's safe name, else by the snapshot's own level name.
    find_restore_world: (name) => {
      listed(name);
      // A recorded world folder decides alone: the world listed there, else none.
      const folder = state.madeFrom[name];
      if (folder !== undefined) {
        const world = state.worlds.find((w) => (state.worldFolders[w] ?? `${state.worldRoots[0]}/${w}`) === folder);
        return world === undefined ? { world: null, worlds: [], gone: folder } : { world, worlds: [], gone: null };
      }
      const part = name.length > 18 ? name.slice(0, -18) : '';
      const safe = (text) => text.replace(/[^\p{L}\p{N} _-]/gu, '').trim();
      const fits = state.worlds.filter((w) => safe(w) === part);
      if (fits.length === 1) return { world: fits[0], worlds: [], gone: null };
      if (fits.length > 1) return { world: null, worlds: fits, gone: null };
      const level = state.levelNames[name];
      return { world: state.worlds.includes(level) ? level : null, worlds: [], gone: null };
    },
    restore_as_new_world: () => null,
    restore_anyway: () => null,
    // As the program checks: what the list says of it, noted with the time.
    verify_snapshot: (name) => {
      const entry = listed(name);
      const reason = state.damaged[name] ?? (typeof entry.check === 'string' ? entry.check : '');
      entry.check = reason;
      entry.checked_at = 1718400900;
      return { whole: reason === '', reason };
    },
    verify_fully: () => null,
    delete_snapshot: (name, forGood) => {
      listed(name);
      if (!state.trash && !forGood) return { deleted: false, trash: false };
      state.archives = state.archives.filter((a) => a.name !== name);
      return { deleted: true, trash: state.trash };
    },
    open_snapshot_folder: (name) => { listed(name); return null; },
    get_program_info: () => copy(state.programInfo),
    get_world_details: () => ({
      roots: copy([...state.worldRoots, ...state.addedFolders]),
      added: copy(state.addedFolders),
      worlds: state.worlds.map((name) => ({
        name,
        folder: state.worldFolders[name] ?? `${state.worldRoots[0]}/${name}`,
        snapshot_name: name.replace(/[^\p{L}\p{N} _-]/gu, '').trim(),
      })),
    }),
    reset_backup_dir: () => {
      state.backupDir = state.defaultBackupDir;
      state.config.custom_path = '';
      return state.backupDir;
    },
    quit_program: () => null,
    pick_world_folder: () => {
      const folder = state.pickedWorldFolder;
      if (folder && !state.addedFolders.includes(folder)) state.addedFolders.push(folder);
      return folder;
    },
    remove_world_folder: (folder) => {
      const had = state.addedFolders.includes(folder);
      state.addedFolders = state.addedFolders.filter((f) => f !== folder);
      return had;
    },
    start_window_drag: () => null,
  };

  // A stand-in that answers what the program does not offer, or cannot check a kind, is out of
  // date: the harness fails the test on any of these.
  const offered = new Set(operations.map((operation) => operation.name));
  window.__bridgeProblems = [
    ...[...new Set(operations.flatMap((operation) => operation.arguments))]
      .filter((kind) => !isKind[kind]).map((kind) => `no check for the argument kind '${kind}'`),
    ...[...new Set([...Object.keys(answers), ...Object.keys(state.failures)])]
      .filter((name) => !offered.has(name)).map((name) => `'${name}' is no operation of the program`),
  ];
  window.__refusals = [];
  const refuse = (text) => {
    window.__refusals.push(text);
    return Promise.reject(new Error(text));
  };

  const bridge = {};
  for (const operation of operations) {
    const { name } = operation;
    if (setup.withoutDrag && name === 'start_window_drag') continue;
    bridge[name] = (...args) => {
      const sent = copy(args);
      window.__calls.push({ name, args: sent });
      const refused = refusal(operation, sent);
      if (refused) return refuse(refused);
      if (state.failures[name]) return Promise.reject(new Error(state.failures[name]));
      if (!answers[name]) return refuse(`the stand-in has no answer for '${name}'`);
      try {
        return Promise.resolve(copy(answers[name](...copy(sent))));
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
