// The dashboard page in headless Chromium with a stand-in bridge that answers like the program.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { launch, openPage, bootCopy, until, pageFile, bridgeOperations, withCheckedPage } from './harness.mjs';
import { demo } from './fake-bridge.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

const TOKENS = ['--warning', '--success', '--danger', '--text-muted', '--accent-primary'];
const XSS = '<img src=x onerror=alert(1)>';

const withPage = (setup, body, file) => withCheckedPage(browser, setup, body, file);

const disabled = (page, selector) => page.$eval(selector, (el) => el.disabled);
const jobButtons = (page) => page.$$eval(
  '#btn-backup, #snapshot-list [data-action]', (els) => els.map((el) => el.disabled));
const row = (name) => `#snapshot-list li[data-name="${name}"]`;

function savedArgs(call) {
  const [channel, autoPilot, theme, ignore, keep, world] = call.args;
  return { channel, autoPilot, theme, ignore, keep, world };
}

test('the stand-in bridge offers the program\'s operations and refuses the calls it refuses', async () => {
  const view = await openPage(browser, demo);
  try {
    const offered = await view.page.evaluate(() => Object.keys(window.bridge));
    assert.deepEqual(offered, bridgeOperations().operations.map((operation) => operation.name));
    const outcome = (name, args) => view.page.evaluate(
      ([n, a]) => window.bridge[n](...a).then(() => 'taken', (err) => err.message), [name, args]);
    const count = await outcome('save_config', ['only one']);
    assert.equal(count, "'save_config' takes 6 argument(s), got 1");
    const kind = await outcome('rename_archive', ['My World_2024_06_12_170112', 2]);
    assert.equal(kind, "argument 2 of 'rename_archive' must be a string");
    // A value its setting does not take, refused by the rule of the program's own settings table.
    assert.equal(await outcome('save_config', ['c', true, 'dark', true, 9, '']),
      'smart_storage takes a whole number from 1 to 5, not 9');
    assert.equal(await outcome('save_config', ['c', true, 'blue', true, 5, '']), 'theme takes dark or light, not "blue"');
    assert.deepEqual(await view.refusals(), [count, kind]);
  } finally {
    await view.close();
  }
});

test('start-up reads the settings, then shows worlds, backup folder, snapshots and figures', async () => {
  await withPage(demo, async ({ page, callNames, calls }) => {
    // The off-site state is asked whenever the list is drawn (its own tests follow it).
    const names = (await callNames()).filter((name) => name !== 'get_offsite_state');
    assert.equal(names[0], 'load_config');
    assert.deepEqual(names.slice(1).sort(),
      ['get_active_backup_dir', 'get_archives_data', 'get_backup_folder_warning', 'get_disk_use', 'get_program_info', 'get_retention', 'get_world_details', 'scan_worlds']);
    assert.equal((await calls('toggle_auto_pilot')).length, 0, 'auto_pilot false: not armed');

    assert.equal((await page.textContent('#app-title')).replace(/\s+/g, ' ').trim(), 'QUARN Backup Tavorin 2.0');
    assert.deepEqual(await page.$$eval('#world-select option', (o) => o.map((x) => x.textContent)), demo.worlds);
    assert.equal(await page.inputValue('#world-select'), 'Sky Farm 1.5', 'saved target_world chosen');
    assert.equal(await page.inputValue('#channel-id'), 'QRN-7F3K-22');
    assert.equal(await page.getAttribute('#ignore-switch', 'aria-checked'), 'true');
    assert.equal(await page.$eval('input[name="keep"]:checked', (el) => el.value), '5');
    assert.equal(await page.getAttribute('#folder-path', 'title'), demo.backupDir);
    assert.ok(demo.backupDir.endsWith((await page.textContent('#folder-path-text')).replace(/^\u2026/, '')), 'cut at a folder');
    assert.equal(await page.textContent('#stat-playtime'), '12h34m', '45296 s is 12 h 34 min');
    assert.equal(await page.textContent('#stat-saves'), '27');
    assert.deepEqual(await page.$$eval('#snapshot-list .snap-name', (els) => els.map((e) => e.textContent)),
      ['Sky Farm 1.5', 'Sky Farm 1.5', 'My World', 'Hardcore Caves', 'Before the Wither fight'], 'the worlds\' own names');
    assert.match(await page.textContent(row('My World_2024_06_12_170112')), /Jun 12, 2024 @ 05:01 PM\s+63\.4 MB/);
    assert.equal(await page.textContent('#list-summary'), '5 snapshots \u00b7 773.5 MB');
    assert.equal(await page.$eval('img.titlebar-logo', (img) => img.complete && img.naturalWidth > 0), true,
      'logo.ico beside the page loads under the policy');
  });
});

test('missing settings keys take their defaults', async () => {
  await withPage({ config: { channel_id: 7, smart_storage: 'many' }, worlds: ['A'], archives: [] }, async ({ page }) => {
    assert.equal(await page.getAttribute('html', 'data-theme'), 'dark');
    assert.equal(await page.inputValue('#channel-id'), '');
    assert.equal(await page.getAttribute('#ignore-switch', 'aria-checked'), 'true');
    assert.equal(await page.$eval('input[name="keep"]:checked', (el) => el.value), '5');
    assert.equal(await page.getAttribute('#autopilot-switch', 'aria-checked'), 'false');
    assert.equal(await page.textContent('#stat-playtime'), '0h00m');
    assert.equal(await page.textContent('#stat-saves'), '0');
    assert.equal(await page.isVisible('#snapshot-empty'), true, 'an empty list says so');
  });
});

test('a manual backup sends the chosen world and channel, holds the job controls until resetActions', async () => {
  await withPage(demo, async (view) => {
    const { page, calls, program } = view;
    await page.selectOption('#world-select', 'My World');
    await page.fill('#channel-id', '  CH-42 ');
    await page.press('#channel-id', 'Tab');
    await page.click('#btn-backup');
    assert.deepEqual((await calls('trigger_backup')).map((c) => c.args), [['My World', 'CH-42']]);
    assert.ok((await jobButtons(page)).every(Boolean), 'backup, restore, export and rename disabled');

    // The program's worker reports, reloads the list and the figures, then ends the job.
    await program(() => updateUIStatus('Direct Snapshot Engine Active...', 'var(--warning)'));
    assert.equal((await view.status()).text, 'Direct Snapshot Engine Active...');
    await page.evaluate(() => {
      window.__fake.archives.unshift({ name: 'My World_2024_06_15_101500', size: '63.5 MB',
        date: 'Jun 15, 2024 @ 10:15 AM', timestamp_raw: 1718446500 });
      window.__fake.config.analytics_saves = 28;
    });
    await program(() => { updateUIStatus('Snapshot Saved & Synced!', 'var(--success)'); refreshArchivesUI(); loadAnalyticsUI(); });
    await until(async () => (await page.textContent('#stat-saves')) === '28', 'figures re-read');
    await until(async () => (await page.$$(row('My World_2024_06_15_101500'))).length === 1, 'list reloaded');
    assert.ok((await jobButtons(page)).every(Boolean), 'still disabled until resetActions');
    await program(() => resetActions());
    assert.ok((await jobButtons(page)).every((d) => !d), 'all enabled again');
  });
});

test('the tray asks for a backup through startBackupUI; a second request while busy starts nothing', async () => {
  await withPage(demo, async ({ page, calls, program }) => {
    await program(() => startBackupUI());
    await program(() => startBackupUI());
    assert.deepEqual((await calls('trigger_backup')).map((c) => c.args), [['Sky Farm 1.5', 'QRN-7F3K-22']]);
    await program(() => resetActions());
    await program(() => startBackupUI());
    assert.equal((await calls('trigger_backup')).length, 2);
  });
});

test('a failed job call is shown in the status line and frees the controls', async () => {
  const failures = { trigger_backup: 'bridge gone', export_mcworld: 'no disk', trigger_restore: 'denied' };
  await withPage({ ...demo, failures }, async (view) => {
    const { page } = view;
    const danger = await view.tokenColor('--danger');
    await page.click('#btn-backup');
    await until(async () => (await view.status()).text === 'Backup failed: bridge gone', 'backup failure shown');
    assert.equal((await view.status()).color, danger);
    assert.ok((await jobButtons(page)).every((d) => !d));

    await page.click(`${row('My World_2024_06_12_170112')} [data-action="export"]`);
    await until(async () => (await view.status()).text === 'Export failed: no disk', 'export failure shown');
    await page.click(`${row('My World_2024_06_12_170112')} [data-action="restore"]`);
    await page.click('#restore-confirm');
    await until(async () => (await view.status()).text === 'Restore failed: denied', 'restore failure shown');
    assert.ok((await jobButtons(page)).every((d) => !d));
  });
});

test('failed queries and settings writes are shown, not swallowed', async () => {
  const failures = { scan_worlds: 'scan broke', save_config: 'disk full', rename_archive: 'gone' };
  await withPage({ ...demo, failures }, async (view) => {
    assert.equal((await view.status()).text, 'Scanning worlds failed: scan broke');
    await view.page.click('#btn-rescan');
    await until(async () => (await view.calls('scan_worlds')).length === 2, 'rescan');
    await until(async () => !(await view.page.$('#btn-rescan.spinning')), 'rescan finished');
    assert.equal((await view.status()).text, 'Scanning worlds failed: scan broke', 'not covered by a later line');
    await view.page.check('input[name="keep"][value="2"]');
    await until(async () => (await view.status()).text === 'Saving settings failed: disk full', 'save failure');
    await view.page.click(`${row('My World_2024_06_12_170112')} [data-action="rename"]`);
    await view.page.fill(`${row('My World_2024_06_12_170112')} input`, 'Other');
    await view.page.keyboard.press('Enter');
    await until(async () => (await view.status()).text === 'Rename failed: gone', 'rename failure');
  });
});

test('updateUIStatus shows each colour token and any text literally, in a live region', async () => {
  for (const theme of ['dark', 'light']) {
    await withPage({ ...demo, config: { ...demo.config, theme } }, async (view) => {
      assert.equal(await view.page.getAttribute('#status-text', 'role'), 'status');
      assert.equal(await view.page.getAttribute('#status-text', 'aria-live'), 'polite');
      const seen = new Set();
      for (const token of TOKENS) {
        const message = `It's "${token}" \\ <b>x</b>\nnext`;
        await view.page.evaluate(([m, t]) => updateUIStatus(m, `var(${t})`), [message, token]);
        const status = await view.status();
        assert.equal(status.text, message);
        assert.equal(status.color, await view.tokenColor(token), `${theme} ${token}`);
        seen.add(status.color);
      }
      assert.equal(seen.size, TOKENS.length, `${theme}: five distinct colours`);
      assert.equal(await view.page.$$eval('#status b', (b) => b.length), 0);
    });
  }
});

test('rename in place: accepted, refused and cancelled', async () => {
  const oldName = 'My World_2024_06_12_170112';
  await withPage(demo, async (view) => {
    const { page, calls } = view;
    await page.click(`${row(oldName)} [data-action="rename"]`);
    assert.equal(await page.inputValue(`${row(oldName)} input`), 'My World', 'edits the name without its date');
    await page.fill(`${row(oldName)} input`, 'Castle v2.0');
    await page.keyboard.press('Enter');
    await until(async () => (await page.$$(row('Castle v20_2024_06_12_170112'))).length === 1, 'renamed row');
    assert.deepEqual((await calls('rename_archive')).map((c) => c.args), [[oldName, 'Castle v2.0']]);
    assert.equal((await view.status()).color, await view.tokenColor('--success'));
    assert.equal(await page.evaluate(() => document.activeElement.dataset.action), 'rename', 'focus stays on the row');

    // Escape leaves everything as it was.
    await page.click(`${row('Hardcore Caves_2024_06_10_221530')} [data-action="rename"]`);
    await page.keyboard.type('Nope');
    await page.keyboard.press('Escape');
    assert.equal((await calls('rename_archive')).length, 1);
    assert.equal(await page.textContent(`${row('Hardcore Caves_2024_06_10_221530')} .snap-name`), 'Hardcore Caves');
  });

  await withPage({ ...demo, renameResult: false }, async (view) => {
    const { page, calls } = view;
    await page.click(`${row(oldName)} [data-action="rename"]`);
    await page.fill(`${row(oldName)} input`, 'Sky Farm 15');
    await page.keyboard.press('Enter');
    await until(async () => (await view.status()).text.startsWith('Could not rename \u201cMy World\u201d'), 'refusal shown');
    assert.equal((await view.status()).color, await view.tokenColor('--danger'));
    assert.equal((await calls('rename_archive')).length, 1);
    assert.equal(await page.textContent(`${row(oldName)} .snap-name`), 'My World', 'name unchanged');

    // A name without a letter or digit is stopped on the page, by the program's own rule.
    for (const typed of ['!!!', ' - _ ', '']) {
      await page.click(`${row(oldName)} [data-action="rename"]`);
      await page.fill(`${row(oldName)} input`, typed);
      await page.evaluate(() => updateUIStatus('', 'var(--text-muted)'));
      await page.keyboard.press('Enter');
      assert.equal((await view.status()).text, 'A snapshot name needs at least one letter or digit.', `'${typed}'`);
      assert.equal((await calls('rename_archive')).length, 1);
    }
  });
});

test('restore asks first and names the world it overwrites', async () => {
  const worlds = ['Sky Farm 1.5', 'My World'];
  // The restore goes by the last 18 characters alone, whatever they hold.
  const archives = [...demo.archives, { name: 'My World_1999_12_31_235959', size: '1.0 MB', date: 'Dec 31, 1999 @ 11:59 PM', timestamp_raw: 0 }];
  await withPage({ ...demo, worlds, archives }, async ({ page, calls, program }) => {
    await page.click(`${row('My World_1999_12_31_235959')} [data-action="restore"]`);
    await page.waitForSelector('#restore-dialog[open]');
    assert.match(await page.textContent('#restore-text'), /overwrites your world \u201cMy World\u201d/);
    assert.match(await page.textContent('#restore-note'), /kept as a snapshot of its own, so you can undo this/);
    assert.equal(await page.textContent('#restore-confirm'), 'Restore world');
    await page.click('#restore-cancel');

    // "Sky Farm 15" is the safe name of "Sky Farm 1.5".
    await page.click(`${row('Sky Farm 15_2024_06_13_190255')} [data-action="restore"]`);
    await page.waitForSelector('#restore-dialog[open]');
    const text = await page.textContent('#restore-text');
    assert.match(text, /\u201cSky Farm 1\.5\u201d/);
    assert.match(text, /Jun 13, 2024 @ 07:02 PM/);
    await page.click('#restore-cancel');
    assert.equal(await page.isVisible('#restore-dialog'), false);
    assert.equal((await calls('trigger_restore')).length, 0, 'cancel restores nothing');

    // Escape cancels too.
    await page.click(`${row('Sky Farm 15_2024_06_13_190255')} [data-action="restore"]`);
    await page.waitForSelector('#restore-dialog[open]');
    await page.keyboard.press('Escape');
    assert.equal((await calls('trigger_restore')).length, 0);

    // No world of that name in the list: the dialog names the name part and offers a new world.
    await page.click(`${row('Hardcore Caves_2024_06_10_221530')} [data-action="restore"]`);
    await page.waitForSelector('#restore-dialog[open]');
    assert.match(await page.textContent('#restore-text'), /No world in your list matches \u201cHardcore Caves\u201d/);
    assert.equal(await page.textContent('#restore-confirm'), 'Restore as a new world');
    await page.click('#restore-confirm');
    assert.deepEqual((await calls('restore_as_new_world')).map((c) => c.args), [['Hardcore Caves_2024_06_10_221530']]);
    assert.equal((await calls('trigger_restore')).length, 0, 'no restore that would fail');
    assert.ok((await jobButtons(page)).every(Boolean), 'job controls held during the restore');
    await program(() => resetActions());
    assert.ok((await jobButtons(page)).every((d) => !d));
  });
});

test('shared files: each snapshot\'s own size, what all take on disk, and a snapshot that failed its check', async () => {
  const archives = demo.archives.map((entry) => ({ ...entry, own_size: entry.size, check: '' }));
  archives[0].own_size = '2.1 MB';
  archives[1].check = 'db/000012.ldb is missing';
  await withPage({ ...demo, archives, diskUse: { size: '512.4 MB', snapshots: 5 } }, async ({ page }) => {
    assert.equal(await page.textContent('#list-summary'), '5 snapshots \u00b7 773.5 MB \u00b7 512.4 MB on disk');
    assert.match(await page.textContent(row('Sky Farm 15_2024_06_14_213408')), /148\.2 MB\s*\(2\.1 MB own\)/);
    // A snapshot that holds only its own files says nothing more.
    assert.equal(await page.isVisible(`${row('My World_2024_06_12_170112')} .snap-own`), false);

    const marked = row('Sky Farm 15_2024_06_13_190255');
    assert.equal(await page.isVisible(`${marked} .check-badge`), true);
    assert.equal(await page.getAttribute(`${marked} .check-badge`, 'title'),
      'This snapshot failed its check: db/000012.ldb is missing');
    assert.match(await page.getAttribute(`${marked} [data-action="restore"]`, 'aria-label'),
      /failed its check: db\/000012\.ldb is missing/);
    assert.equal(await page.isVisible(`${row('My World_2024_06_12_170112')} .check-badge`), false);
    // Nobody restores it unawares.
    await page.click(`${marked} [data-action="restore"]`);
    assert.match(await page.textContent('#restore-text'), /failed its check \(db\/000012\.ldb is missing\)/);
    await page.click('#restore-cancel');
  });
});

test('export starts the export job for that snapshot', async () => {
  await withPage(demo, async ({ page, calls, program }) => {
    await page.click(`${row('Hardcore Caves_2024_06_10_221530')} [data-action="export"]`);
    assert.deepEqual((await calls('export_mcworld')).map((c) => c.args), [['Hardcore Caves_2024_06_10_221530']]);
    assert.equal(await disabled(page, '#btn-backup'), true);
    await program(() => resetActions());
    assert.equal(await disabled(page, '#btn-backup'), false);
  });
});

test('backup folder: open it, choose another, or cancel the choice', async () => {
  await withPage({ ...demo, pickedFolder: '/mnt/usb/Backups' }, async ({ page, calls, callNames, clearCalls }) => {
    await page.click('#btn-open-folder');
    assert.equal((await calls('open_backup_directory')).length, 1);
    await clearCalls();
    await page.evaluate(() => { window.__fake.archives = []; });
    await page.click('#btn-change-folder');
    await until(async () => (await page.getAttribute('#folder-path', 'title')) === '/mnt/usb/Backups', 'new folder shown');
    assert.deepEqual((await callNames()).filter((name) => name !== 'get_offsite_state').sort(),
      ['get_active_backup_dir', 'get_archives_data', 'get_backup_folder_warning', 'get_disk_use', 'select_custom_path']);
    await until(async () => page.isVisible('#snapshot-empty'), 'the new folder\'s (empty) list');
  });
  await withPage({ ...demo, pickedFolder: null }, async ({ page, callNames, clearCalls }) => {
    await clearCalls();
    await page.click('#btn-change-folder');
    await until(async () => (await callNames()).length === 1, 'dialog call');
    assert.equal(await page.getAttribute('#folder-path', 'title'), demo.backupDir);
  });
});

test('theme switch applies at once and is saved; a light boot copy starts light', async () => {
  await withPage(demo, async ({ page, calls }) => {
    const darkBg = await page.$eval('body', (b) => getComputedStyle(b).backgroundColor);
    assert.equal(darkBg, 'rgb(18, 18, 18)');
    await page.check('input[name="theme"][value="light"]');
    assert.equal(await page.getAttribute('html', 'data-theme'), 'light');
    assert.equal(await page.$eval('body', (b) => getComputedStyle(b).backgroundColor), 'rgb(229, 231, 235)');
    await until(async () => (await calls('save_config')).length === 1, 'saved');
    assert.equal(savedArgs((await calls('save_config'))[0]).theme, 'light');
  });

  const boot = bootCopy('light');
  try {
    await withPage({ ...demo, config: { ...demo.config, theme: 'light' } }, async ({ page }) => {
      assert.equal(await page.getAttribute('html', 'data-theme'), 'light');
      assert.equal(await page.$eval('input[name="theme"]:checked', (el) => el.value), 'light');
      assert.equal(await page.$eval('img.titlebar-logo', (img) => img.naturalWidth > 0), true);
    }, boot.file);
  } finally {
    boot.remove();
  }
});

test('every settings change saves only what it changed, with its JSON type', async () => {
  await withPage(demo, async ({ page, calls }) => {
    const changes = [
      [() => page.selectOption('#world-select', 'Hardcore Caves'), { world: 'Hardcore Caves' }],
      [async () => { await page.fill('#channel-id', 'NEW-ID'); await page.press('#channel-id', 'Enter'); }, { channel: 'NEW-ID' }],
      [() => page.click('#ignore-switch'), { ignore: false }],
      [() => page.check('input[name="keep"][value="3"]'), { keep: 3 }],
      [() => page.check('input[name="theme"][value="light"]'), { theme: 'light' }],
      // Armed for the chosen world: both are stored.
      [() => page.click('#autopilot-switch'), { autoPilot: true, world: 'Hardcore Caves' }],
    ];
    const none = { channel: null, autoPilot: null, theme: null, ignore: null, keep: null, world: null };
    const types = { channel: 'string', autoPilot: 'boolean', theme: 'string', ignore: 'boolean', keep: 'integer', world: 'string' };
    for (const [index, [change, delta]] of changes.entries()) {
      await change();
      await until(async () => (await calls('save_config')).length === index + 1, `save after change ${index + 1}`);
      const call = (await calls('save_config'))[index];
      assert.equal(call.args.length, 6);
      const saved = savedArgs(call);
      assert.deepEqual(saved, { ...none, ...delta });
      for (const key of Object.keys(delta)) {
        assert.equal(Number.isInteger(saved[key]) ? 'integer' : typeof saved[key], types[key], key);
      }
    }
    const config = await page.evaluate(() => window.__fake.config);
    assert.deepEqual([config.smart_storage, config.theme, config.channel_id, config.target_world], [3, 'light', 'NEW-ID', 'Hardcore Caves']);
  });
});

test('settings changed elsewhere are shown when the program says so, and a page change keeps them', async () => {
  const config = { ...demo.config, auto_pilot: true, target_world: 'My World', channel_id: 'CH' };
  await withPage({ ...demo, config }, async ({ page, calls }) => {
    assert.equal(await page.getAttribute('#autopilot-switch', 'aria-checked'), 'true');
    // As `quarn settings set` writes them, then the program's page call.
    await page.evaluate(() => Object.assign(window.__fake.config,
      { auto_pilot: false, theme: 'light', smart_storage: 2, analytics_saves: 41 }));
    await page.evaluate(() => window.loadSettingsUI());
    await until(async () => (await page.getAttribute('html', 'data-theme')) === 'light', 'theme shown');
    assert.equal(await page.$eval('input[name="keep"]:checked', (el) => el.value), '2');
    assert.equal(await page.textContent('#stat-saves'), '41');
    await until(async () => (await page.getAttribute('#autopilot-switch', 'aria-checked')) === 'false', 'disarmed');
    assert.deepEqual((await calls('toggle_auto_pilot')).map((c) => c.args[0]), [true, false]);
    assert.equal((await calls('save_config')).length, 0, 'a reload saves nothing');

    await page.click('#ignore-switch');
    await until(async () => (await calls('save_config')).length === 1, 'saved');
    assert.deepEqual(await page.evaluate(() => window.__fake.config),
      { ...config, auto_pilot: false, theme: 'light', smart_storage: 2, analytics_saves: 41, ignore_launches: false });
  });
});

test('a missing chosen backup folder: the card says so, and an Auto-Pilot fallback waits in a dialog until seen', async () => {
  const missing = '/media/usb/Backups';
  const line = `The chosen backup folder ${missing} is missing; snapshots go to /home/player/Documents/World_Backup until it is back.`;
  const unseen = `The chosen backup folder ${missing} is missing; this snapshot went to /home/player/Documents/World_Backup.`;
  await withPage({ ...demo, backupWarning: { missing, line, unseen } }, async ({ page, calls }) => {
    await page.waitForSelector('#fallback-dialog[open]');
    assert.equal(await page.textContent('#fallback-text'), unseen);
    assert.equal(await page.getAttribute('#folder-path', 'title'), line);
    assert.ok(await page.$eval('#folder-path', (el) => el.classList.contains('chosen-missing')));
    assert.equal((await calls('backup_warning_seen')).length, 0, 'not seen before the user says so');
    // Shown again whenever the page asks, until seen.
    await page.evaluate(() => window.jobEnded('backup', 'Sky Farm 1.5', 'succeeded', ''));
    await page.click('#fallback-seen');
    await until(async () => (await calls('backup_warning_seen')).length === 1, 'noted as seen');
    assert.equal(await page.isVisible('#fallback-dialog'), false);
    await page.evaluate(() => window.jobEnded('backup', 'Sky Farm 1.5', 'succeeded', ''));
    await until(async () => (await calls('get_backup_folder_warning')).length >= 3, 'asked again');
    assert.equal(await page.isVisible('#fallback-dialog'), false, 'a warning seen stays closed');
    // The folder is back: the card is as usual.
    await page.evaluate(() => { window.__fake.backupWarning = { missing: null, line: null, unseen: null }; });
    await page.evaluate(() => window.jobEnded('backup', 'Sky Farm 1.5', 'succeeded', ''));
    await until(async () => !(await page.$eval('#folder-path', (el) => el.classList.contains('chosen-missing'))), 'warning gone');
  });
});

test('Start at log-on, in More settings: on by default, shown as the file has it, the switch stores it alone', async () => {
  await withPage(demo, async ({ page, calls }) => {
    assert.equal(await page.getAttribute('#log-on-switch', 'aria-checked'), 'true');
    await page.click('#btn-more-settings');
    await page.waitForSelector('#more-settings-dialog[open]');
    await page.click('#log-on-switch');
    await until(async () => (await calls('set_settings')).length === 1, 'stored');
    assert.deepEqual((await calls('set_settings'))[0].args, [{ start_at_log_on: false }]);
    assert.equal(await page.getAttribute('#log-on-switch', 'aria-checked'), 'false');
    assert.equal((await calls('save_config')).length, 0, 'no other setting is written');
    // Turned on again elsewhere (quarn): shown once the program says the file changed.
    await page.evaluate(() => { window.__fake.config.start_at_log_on = true; window.loadSettingsUI(); });
    await until(async () => (await page.getAttribute('#log-on-switch', 'aria-checked')) === 'true', 'shown on');
    await page.click('#more-settings-close');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'btn-more-settings');
  });
  await withPage({ ...demo, config: { ...demo.config, start_at_log_on: false } }, async ({ page }) => {
    assert.equal(await page.getAttribute('#log-on-switch', 'aria-checked'), 'false');
  });
});

test('world folders: the dialog lists those added, adds one through the folder dialog and removes it', async () => {
  const mine = '/home/player/Games/minecraftWorlds';
  await withPage({ ...demo, pickedWorldFolder: mine }, async ({ page, calls }) => {
    await page.click('#btn-world-folders');
    await until(async () => page.$eval('#world-folders-dialog', (d) => d.open), 'dialog open');
    assert.equal(await page.textContent('#world-folders-list'), 'None added.');
    const scans = (await calls('scan_worlds')).length;
    await page.click('#world-folders-add');
    await until(async () => (await page.textContent('#world-folders-list')).includes(mine), 'folder listed');
    await until(async () => (await calls('scan_worlds')).length === scans + 1, 'rescanned');
    assert.match((await page.textContent('#status')), /looked for in \u201c\/home\/player\/Games\/minecraftWorlds\u201d too/);
    await page.click(`button[aria-label="Remove ${mine}"]`);
    await until(async () => (await page.textContent('#world-folders-list')) === 'None added.', 'folder removed');
    assert.deepEqual((await calls('remove_world_folder')).map((c) => c.args), [[mine]]);
    await page.click('#world-folders-done');
    assert.equal(await page.$eval('#world-folders-dialog', (d) => d.open), false);
  });
});

test('Quit shows only where no tray does, and it and Ctrl+Q end the program', async () => {
  await withPage({ ...demo, programInfo: { version: '2.0', gateway: false, tray: false } }, async ({ page, calls }) => {
    await until(async () => page.isVisible('#btn-quit'), 'quit shown');
    await page.click('#btn-quit');
    await page.keyboard.press('Control+q');
    await until(async () => (await calls('quit_program')).length === 2, 'quit twice');
  });
  await withPage(demo, async ({ page, calls }) => {
    assert.equal(await page.isVisible('#btn-quit'), false);
    await page.keyboard.press('Control+q');
    assert.equal((await calls('quit_program')).length, 0);
  });
});

test('Auto-Pilot: re-armed at load only for a saved world that is still there; switched by hand', async () => {
  const config = { ...demo.config, auto_pilot: true, target_world: 'My World', channel_id: 'CH' };
  await withPage({ ...demo, config }, async ({ page, calls }) => {
    assert.deepEqual((await calls('toggle_auto_pilot')).map((c) => c.args), [[true, 'My World', 'CH']]);
    assert.equal(await page.getAttribute('#autopilot-switch', 'aria-checked'), 'true');
    assert.match(await page.textContent('#autopilot-caption'), /Watching \u201cMy World\u201d/);

    await page.click('#autopilot-switch');
    await until(async () => (await calls('toggle_auto_pilot')).length === 2, 'disarm call');
    assert.deepEqual((await calls('toggle_auto_pilot'))[1].args, [false, 'My World', 'CH']);
    assert.equal(await page.getAttribute('#autopilot-switch', 'aria-checked'), 'false');
    await until(async () => (await calls('save_config')).length === 1, 'saved');
    assert.equal(savedArgs((await calls('save_config'))[0]).autoPilot, false);
  });

  await withPage({ ...demo, config: { ...config, target_world: 'Deleted World' } }, async ({ page, calls }) => {
    assert.equal((await calls('toggle_auto_pilot')).length, 0);
    assert.equal(await page.getAttribute('#autopilot-switch', 'aria-checked'), 'false');
  });

  await withPage({ ...demo, config, failures: { toggle_auto_pilot: 'loop would not start' } }, async (view) => {
    assert.equal((await view.status()).text, 'Arming Auto-Pilot failed: loop would not start');
    assert.equal(await view.page.getAttribute('#autopilot-switch', 'aria-checked'), 'false');
  });
});

test('names from disk are shown as text: no markup, no script', async () => {
  const archives = [{ name: `${XSS}_2024_06_14_213408`, size: '1.0 MB', date: `<b>${XSS}</b>`, timestamp_raw: 1 }];
  await withPage({ config: { target_world: XSS }, worlds: [XSS, 'Plain'], archives, backupDir: `/tmp/${XSS}` }, async ({ page, calls }) => {
    assert.equal(await page.$eval('#world-select option', (o) => o.textContent), XSS);
    assert.equal(await page.inputValue('#world-select'), XSS);
    assert.equal(await page.textContent('#snapshot-list .snap-name'), XSS);
    assert.equal(await page.getAttribute('#folder-path', 'title'), `/tmp/${XSS}`);
    assert.match(await page.textContent('#folder-path-text'), /\/<img src=x onerror=alert\(1\)>$/);
    await page.click('#snapshot-list [data-action="restore"]');
    assert.match(await page.textContent('#restore-text'), /matches \u201c<img src=x onerror=alert\(1\)>\u201d/);
    await page.click('#restore-cancel');
    await page.evaluate((x) => updateUIStatus(x, 'var(--danger)'), XSS);
    assert.equal(await page.$$eval('body img', (imgs) => imgs.length), 1, 'only the logo is an image');
    await page.click('#btn-backup');
    assert.deepEqual((await calls('trigger_backup'))[0].args, [XSS, '']);
  });
});

test('the policy allows the page\'s own script and style only, and stops injected markup', async () => {
  const html = readFileSync(pageFile, 'utf8');
  const policy = /<meta http-equiv="Content-Security-Policy" content="([^"]+)">/.exec(html)[1];
  assert.doesNotMatch(policy, /unsafe-inline|unsafe-eval|https?:|data:|\*/);
  assert.match(policy, /default-src 'none'/);
  await withPage(demo, async (view) => {
    const { page } = view;
    const inline = await page.evaluate(() => ({
      script: document.querySelector('script').textContent,
      style: document.querySelector('style').textContent,
      count: document.querySelectorAll('script, style').length,
    }));
    assert.equal(inline.count, 2);
    for (const kind of ['script', 'style']) {
      const hash = createHash('sha256').update(inline[kind], 'utf8').digest('base64');
      assert.ok(policy.includes(`${kind}-src 'sha256-${hash}'`), `${kind} hash is in the policy`);
    }
    // Markup that got in anyway must stay inert.
    await page.evaluate(() => {
      document.body.insertAdjacentHTML('beforeend',
        '<img src="x" onerror="window.__ran=1"><script>window.__ran=2<\/script><div id="styled" style="color: rgb(1, 2, 3)"></div>');
      const s = document.createElement('script');
      s.textContent = 'window.__ran = 3';
      document.body.appendChild(s);
    });
    await page.waitForTimeout(100);
    assert.equal(await page.evaluate(() => window.__ran), undefined);
    assert.notEqual(await page.$eval('#styled', (el) => getComputedStyle(el).color), 'rgb(1, 2, 3)');
    // The blocked attempts were reported, as they should be; nothing else is.
    assert.ok(view.problems.every((p) => /Content Security Policy|ERR_FILE_NOT_FOUND/.test(p)), view.problems.join('\n'));
    view.problems.length = 0;
    await page.evaluate(() => { window.__cspViolations.length = 0; });
  });
});

test('the boot copy (CR LF line ends) still runs under its policy', async () => {
  const boot = bootCopy('dark');
  try {
    await withPage(demo, async ({ page }) => {
      assert.equal(await page.textContent('#stat-saves'), '27');
    }, boot.file);
  } finally {
    boot.remove();
  }
});

test('without the program\'s bridge the page renders and says it is not connected', async () => {
  await withPage({ noBridge: true }, async (view) => {
    const status = await view.status();
    assert.match(status.text, /^Not connected/);
    assert.equal(status.color, await view.tokenColor('--danger'));
    assert.equal(await disabled(view.page, '#btn-backup'), true);
    assert.equal(await view.page.isVisible('#snapshot-empty'), true);
    await view.program(() => startBackupUI());
    assert.match((await view.status()).text, /^Not connected/);
  });
});

test('title bar: minimise, close and window drag', async () => {
  await withPage(demo, async ({ page, callNames, clearCalls }) => {
    await clearCalls();
    await page.click('#btn-minimize');
    await page.click('#btn-close');
    const box = await page.locator('#drag-area').boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down();
    await page.mouse.up();
    assert.deepEqual(await callNames(), ['minimize_window', 'close_window', 'start_window_drag']);
  });
  await withPage({ ...demo, withoutDrag: true }, async ({ page, callNames, clearCalls }) => {
    await clearCalls();
    await page.click('#drag-area');
    assert.deepEqual(await callNames(), [], 'no drag operation: nothing called, nothing broken');
  });
});

test('keyboard alone: focus is visible, and backup, rename and restore work from keys', async () => {
  // The renamed snapshot's own levelname.txt still names its world.
  await withPage({ ...demo, levelNames: { 'Keys_2024_06_12_170112': 'My World' } }, async ({ page, calls }) => {
    const focused = () => page.evaluate(() => {
      const el = document.activeElement;
      const target = el.matches('input[type="radio"]') ? el.nextElementSibling : el;
      const style = getComputedStyle(target);
      return { id: el.id, action: el.dataset.action, outline: style.outlineStyle, width: style.outlineWidth };
    });
    await page.keyboard.press('Tab');
    await page.keyboard.press('Tab');
    assert.equal((await focused()).id, 'btn-close');
    const ids = [];
    for (let i = 0; i < 40; i++) {
      await page.keyboard.press('Tab');
      const f = await focused();
      assert.notEqual(f.outline, 'none', `visible focus on ${f.id || f.action}`);
      ids.push(f.id || f.action);
      if (f.id === 'btn-backup') break;
    }
    assert.deepEqual(ids, ['world-select', 'btn-rescan', 'btn-world-folders', 'btn-backup']);
    await page.keyboard.press('Enter');
    assert.equal((await calls('trigger_backup')).length, 1);
    await page.evaluate(() => resetActions());
    assert.equal((await focused()).id, 'btn-backup', 'focus comes back after the job');

    await page.focus(`${row('My World_2024_06_12_170112')} [data-action="rename"]`);
    await page.keyboard.press('Enter');
    await page.keyboard.type('Keys');
    await page.keyboard.press('Enter');
    await until(async () => (await calls('rename_archive')).length === 1, 'rename');
    assert.deepEqual((await calls('rename_archive'))[0].args, ['My World_2024_06_12_170112', 'Keys']);

    await page.focus(`${row('Keys_2024_06_12_170112')} [data-action="restore"]`);
    await page.keyboard.press('Enter');
    await page.waitForSelector('#restore-dialog[open]');
    assert.equal((await focused()).id, 'restore-cancel', 'the safe choice has the focus');
    assert.match(await page.textContent('#restore-text'), /overwrites your world \u201cMy World\u201d/);
    await page.keyboard.press('Tab');
    await page.keyboard.press('Enter');
    assert.deepEqual((await calls('trigger_restore'))[0].args, ['Keys_2024_06_12_170112']);
  });
});

test('the page fits 750x600 without scrolling; a long list scrolls inside its panel', async () => {
  const archives = Array.from({ length: 40 }, (_, i) => ({
    name: `A world with a really very long name number ${i}_2024_06_${String(10 + (i % 18)).padStart(2, '0')}_101010`,
    size: '12.0 MB', date: 'Jun 10, 2024 @ 10:10 AM', timestamp_raw: 1000 - i,
  }));
  const worlds = ['A world with a really very long name that keeps going and going and going'];
  await withPage({ ...demo, worlds, archives, backupDir: `/home/player/${'deep/'.repeat(30)}World_Backup` }, async ({ page }) => {
    const sizes = await page.evaluate(() => {
      const root = document.scrollingElement;
      const list = document.getElementById('snapshot-list');
      return { sw: root.scrollWidth, sh: root.scrollHeight, list: [list.scrollHeight, list.clientHeight] };
    });
    assert.ok(sizes.sw <= 750 && sizes.sh <= 600, `page is ${sizes.sw}x${sizes.sh}`);
    assert.ok(sizes.list[0] > sizes.list[1], 'the list overflows into its own scroll');
    // Nothing sticks out of its card's content box sideways, apart from text clipped on purpose.
    const outside = await page.evaluate(() => [...document.querySelectorAll('.card')].flatMap((card) => {
      const box = card.getBoundingClientRect();
      const style = getComputedStyle(card);
      const left = box.left + parseFloat(style.paddingLeft) - 0.5;
      const right = box.right - parseFloat(style.paddingRight) + 0.5;
      const clipped = (el) => {
        for (let p = el.parentElement; p && p !== card; p = p.parentElement) {
          if (getComputedStyle(p).overflowX !== 'visible') return true;
        }
        return false;
      };
      return [...card.querySelectorAll('*')].filter((el) => {
        const r = el.getBoundingClientRect();
        return r.width > 0 && (r.left < left || r.right > right) && !clipped(el);
      }).map((el) => `${el.tagName}.${el.className.baseVal ?? el.className}`);
    }));
    assert.deepEqual(outside, []);
    const statusBox = await page.locator('#status').boundingBox();
    assert.ok(statusBox.y + statusBox.height <= 600);
  });
});

test('pin and unpin: "Keep forever" is saved by the program and shown on the row', async () => {
  await withPage(demo, async ({ page, calls }) => {
    const name = 'My World_2024_06_12_170112';
    const pin = `${row(name)} [data-action="pin"]`;
    assert.equal(await page.getAttribute(pin, 'aria-pressed'), 'false');
    assert.equal(await page.isVisible(`${row(name)} .badge.pin`), false);
    await page.click(pin);
    await until(async () => (await page.getAttribute(pin, 'aria-pressed')) === 'true', 'the list shows the pin');
    assert.deepEqual((await calls('pin_snapshot')).map((c) => c.args), [[name]]);
    assert.equal(await page.isVisible(`${row(name)} .badge.pin`), true);
    assert.match((await statusText(page)), /kept forever/);
    assert.equal(await page.evaluate(() => document.activeElement.dataset.action), 'pin', 'focus stays on the pin');
    await page.click(pin);
    await until(async () => (await page.getAttribute(pin, 'aria-pressed')) === 'false', 'unpinned');
    assert.deepEqual((await calls('unpin_snapshot')).map((c) => c.args), [[name]]);
  });
});

async function statusText(page) { return page.textContent('#status-text'); }

test('the limit says it counts all worlds; a snapshot kept before a restore says so', async () => {
  const archives = [{ ...demo.archives[0], before_restore: true }, ...demo.archives.slice(1)];
  const retentionSummary = 'Keeps the newest 5 of all worlds together. Each world also keeps its newest.';
  await withPage({ ...demo, archives, retentionSummary }, async ({ page }) => {
    assert.equal(await page.textContent('#keep-hint'), 'of all worlds together');
    // The rule's line is the program's, word for word: the page holds no copy of it.
    await until(async () => (await page.textContent('#retention-summary')) === retentionSummary, 'the rule\'s line');
    assert.equal(await page.isVisible(`${row(demo.archives[0].name)} .badge.before`), true);
    assert.equal(await page.isVisible(`${row(demo.archives[1].name)} .badge.before`), false);
  });
});

test('delete asks first: to the trash, or for good where there is no trash', async () => {
  for (const trash of [true, false]) {
    await withPage({ ...demo, trash }, async ({ page, calls }) => {
      const name = 'Hardcore Caves_2024_06_10_221530';
      await page.click(`${row(name)} [data-action="delete"]`);
      await page.waitForSelector('#delete-dialog[open]');
      assert.match(await page.textContent('#delete-text'), /goes to the trash/);
      assert.equal(await page.evaluate(() => document.activeElement.id), 'delete-cancel', 'the safe choice has the focus');
      await page.click('#delete-cancel');
      assert.equal((await calls('delete_snapshot')).length, 0, 'cancel deletes nothing');

      await page.click(`${row(name)} [data-action="delete"]`);
      await page.click('#delete-confirm');
      if (!trash) {
        // The program found no trash and deleted nothing: the confirmation now says it is for good.
        await until(async () => (await page.textContent('#delete-confirm')) === 'Delete for good', 'asks again');
        assert.match(await page.textContent('#delete-text'), /deleted for good; this cannot be undone/);
        assert.equal(await page.$$eval(row(name), (r) => r.length), 1, 'still listed');
        await page.click('#delete-confirm');
      }
      await until(async () => (await page.$$(row(name))).length === 0, 'the row goes');
      assert.deepEqual((await calls('delete_snapshot')).map((c) => c.args), trash ? [[name, false]] : [[name, false], [name, true]]);
      assert.equal(await page.isVisible('#delete-dialog'), false);
      assert.equal(await statusText(page), trash ? 'Moved \u201cHardcore Caves\u201d to the trash.' : 'Deleted \u201cHardcore Caves\u201d for good.');
    });
  }
});

test('a snapshot\'s folder opens; an export\'s line offers its folder until the next line', async () => {
  await withPage(demo, async ({ page, calls, program }) => {
    const name = 'Hardcore Caves_2024_06_10_221530';
    await page.click(`${row(name)} [data-action="open"]`);
    assert.deepEqual((await calls('open_snapshot_folder')).map((c) => c.args), [[name]]);

    await program(() => updateUIStatus('Snapshot Saved & Synced!', 'var(--success)'));
    assert.equal(await page.isVisible('#btn-show-export'), false, 'only an export offers it');
    await page.click(`${row(name)} [data-action="export"]`);
    await program(() => updateUIStatus('Compiling .mcworld file... Please wait.', 'var(--warning)'));
    assert.equal(await page.isVisible('#btn-show-export'), false);
    await program(() => { updateUIStatus('Hardcore Caves_2024_06_10_221530.mcworld successfully exported to backup folder!', 'var(--success)'); resetActions(); });
    assert.equal(await page.isVisible('#btn-show-export'), true);
    await page.click('#btn-show-export');
    assert.equal((await calls('open_backup_directory')).length, 1);
    await program(() => updateUIStatus('System Ready.', 'var(--text-muted)'));
    assert.equal(await page.isVisible('#btn-show-export'), false);
  });
});

test('after a restore the list is read again, and after a new world the worlds too', async () => {
  await withPage({ ...demo, worlds: ['My World'] }, async ({ page, calls, clearCalls, program }) => {
    await page.click(`${row('My World_2024_06_12_170112')} [data-action="restore"]`);
    await page.waitForSelector('#restore-dialog[open]');
    await page.click('#restore-confirm');
    await clearCalls();
    await program(() => resetActions());
    await until(async () => (await calls('get_archives_data')).length === 1, 'the list read again');
    assert.equal((await calls('scan_worlds')).length, 0);

    await page.click(`${row('Hardcore Caves_2024_06_10_221530')} [data-action="restore"]`);
    await page.waitForSelector('#restore-dialog[open]');
    await page.click('#restore-confirm');
    assert.deepEqual((await calls('restore_as_new_world')).map((c) => c.args), [['Hardcore Caves_2024_06_10_221530']]);
    await clearCalls();
    await program(() => resetActions());
    await until(async () => (await calls('scan_worlds')).length === 1, 'the worlds scanned again');
  });
});

test('a world is its folder: a restore whose world is gone offers a new world, and the saved choice follows the folder', async () => {
  const root = '/home/player/.local/share/mcpelauncher/games/com.mojang/minecraftWorlds';
  // The first "Survival" was deleted in the game; the scan gives its name to the other one.
  const worlds = ['Survival', 'My World'];
  const worldFolders = { Survival: `${root}/BBBBBBBBBBB=`, 'My World': `${root}/w1` };
  const archives = [{ name: 'Survival_2024_06_14_213408', size: '1.0 MB', date: 'Jun 14, 2024 @ 09:34 PM', timestamp_raw: 1718400848 }];
  const madeFrom = { 'Survival_2024_06_14_213408': `${root}/AAAAAAAAAAA=` };
  const config = { ...demo.config, auto_pilot: true, target_world: 'Survival', target_world_folder: `${root}/AAAAAAAAAAA=` };
  await withPage({ ...demo, config, worlds, worldFolders, archives, madeFrom }, async ({ page, calls, status }) => {
    // Auto-Pilot was armed for the world that is gone: not for the one that took its name.
    assert.equal((await calls('toggle_auto_pilot')).length, 0);
    assert.match((await status()).text, /Auto-Pilot\u2019s world is gone \(folder \u201cAAAAAAAAAAA=\u201d\)/);

    await page.click(`${row('Survival_2024_06_14_213408')} [data-action="restore"]`);
    await page.waitForSelector('#restore-dialog[open]');
    assert.match(await page.textContent('#restore-text'), /was made from is gone \(folder \u201cAAAAAAAAAAA=\u201d\)/);
    assert.doesNotMatch(await page.textContent('#restore-text'), /overwrites/);
    assert.equal(await page.textContent('#restore-confirm'), 'Restore as a new world');
    await page.click('#restore-confirm');
    assert.deepEqual((await calls('restore_as_new_world')).map((c) => c.args), [['Survival_2024_06_14_213408']]);
    assert.equal((await calls('trigger_restore')).length, 0, 'no other world is overwritten');
  });

  // The saved choice is the folder: the world there is chosen under the name it has now.
  const moved = { ...demo.config, target_world: 'Survival (BBBB)', target_world_folder: `${root}/BBBBBBBBBBB=` };
  await withPage({ ...demo, config: moved, worlds, worldFolders, archives }, async ({ page }) => {
    assert.equal(await page.inputValue('#world-select'), 'Survival');
  });
});

test('every restore checks the snapshot first: one that fails is restored only when confirmed; Verify shows each check', async () => {
  // A table lost since the backup, whose own check passed.
  const damaged = { 'My World_2024_06_12_170112': 'db/000007.ldb is missing' };
  await withPage({ ...demo, damaged }, async ({ page, calls, status }) => {
    const broken = row('My World_2024_06_12_170112');
    assert.match(await page.getAttribute(`${broken} [data-action="verify"]`, 'title'), /Not checked yet/);
    await page.click(`${broken} [data-action="restore"]`);
    await page.waitForSelector('#restore-dialog[open]');
    assert.match(await page.textContent('#restore-text'), /failed its check \(db\/000007\.ldb is missing\)/);
    assert.equal(await page.textContent('#restore-confirm'), 'Restore anyway');
    await page.click('#restore-cancel');
    assert.equal((await calls('trigger_restore')).length + (await calls('restore_anyway')).length, 0);
    await page.click(`${broken} [data-action="restore"]`);
    await page.waitForSelector('#restore-dialog[open]');
    await page.click('#restore-confirm');
    assert.deepEqual((await calls('restore_anyway')).map((c) => c.args), [['My World_2024_06_12_170112', false]]);
    assert.equal((await calls('trigger_restore')).length, 0);
    await page.evaluate(() => resetActions());

    // A whole snapshot restores as before; Verify says how the check went, and the row keeps it.
    const whole = row('Sky Farm 15_2024_06_14_213408');
    await page.click(`${whole} [data-action="verify"]`);
    await until(async () => /passed its check/.test((await status()).text), 'the check\'s line');
    assert.match(await page.getAttribute(`${whole} [data-action="verify"]`, 'title'), /Passed its check on /);
    assert.equal(await page.$eval(`${whole} [data-action="verify"]`, (b) => b.classList.contains('passed')), true);
    await page.click(`${broken} [data-action="verify"]`);
    await until(async () => /failed its check: db\/000007\.ldb is missing\./.test((await status()).text), 'the failure');
    assert.match(await page.getAttribute(`${broken} [data-action="verify"]`, 'title'), /Failed its check on .*: db\/000007\.ldb is missing/);
    await page.click(`${whole} [data-action="restore"]`);
    await page.waitForSelector('#restore-dialog[open]');
    assert.equal(await page.textContent('#restore-confirm'), 'Restore world');
    await page.click('#restore-confirm');
    assert.deepEqual((await calls('trigger_restore')).map((c) => c.args), [['Sky Farm 15_2024_06_14_213408']]);
  });
});

test('a snapshot that fits several worlds offers no restore', async () => {
  await withPage({ ...demo, worlds: ['My World', 'My World?'] }, async ({ page, calls }) => {
    await page.click(`${row('My World_2024_06_12_170112')} [data-action="restore"]`);
    await page.waitForSelector('#restore-dialog[open]');
    assert.match(await page.textContent('#restore-text'), /fits more than one world: \u201cMy World\u201d, \u201cMy World\?\u201d/);
    assert.equal(await page.isVisible('#restore-confirm'), false);
    await page.click('#restore-cancel');
    assert.equal((await calls('trigger_restore')).length + (await calls('restore_as_new_world')).length, 0);
  });
});

test('six actions on a row leave its name room at 750x600', async () => {
  await withPage(demo, async ({ page }) => {
    const widths = await page.$$eval('#snapshot-list .snap', (rows) => rows.map((r) => ({
      name: r.querySelector('.snap-name').getBoundingClientRect().width,
      actions: r.querySelector('.snap-actions').getBoundingClientRect().right,
      row: r.getBoundingClientRect().right,
    })));
    for (const w of widths) {
      assert.ok(w.name >= 60, `name ${w.name}px wide`);
      assert.ok(w.actions <= w.row + 0.5, 'the actions stay inside the row');
    }
  });
});

test('the history is saved one setting at a time; the list says why each snapshot stays and which go next', async () => {
  const [first, second, third] = demo.archives;
  const archives = [
    { ...first, kept_because: ["world's newest", 'newest good', 'daily', 'weekly'], pruned_next: false },
    { ...second, kept_because: ['newest'], pruned_next: false },
    { ...third, kept_because: ['newest'], pruned_next: true },
    ...demo.archives.slice(3),
  ];
  const config = { ...demo.config, smart_storage: 3, keep_daily: 7 };
  const retentionSummary = 'Keeps the newest 3 of all worlds together and, of each world, one a day for 7 days.';
  await withPage({ ...demo, config, archives, retentionSummary }, async ({ page, calls }) => {
    await until(async () => (await page.textContent('#keep-hint')) === 'of all worlds + history', 'the hint');
    assert.equal(await page.getAttribute('#keep-hint', 'title'), retentionSummary);
    assert.equal(await page.textContent(`${row(first.name)} .badge.kept`), 'weekly', 'the longest reach');
    assert.match(await page.getAttribute(`${row(first.name)} .badge.kept`, 'title'),
      /Kept by retention: world's newest, newest good, daily, weekly/);
    assert.equal(await page.isVisible(`${row(second.name)} .badge.kept`), false, 'only the history has a badge');
    assert.equal(await page.getAttribute(`${row(second.name)} .snap-date`, 'title'), 'Kept by retention: newest');
    assert.equal(await page.textContent(`${row(third.name)} .badge.prune-next`), 'Goes next');
    assert.equal(await page.isVisible(`${row(second.name)} .badge.prune-next`), false);

    await page.click('#keep-hint');
    await page.waitForSelector('#retention-dialog[open]');
    assert.equal(await page.textContent('#retention-summary'), retentionSummary);
    assert.equal(await page.inputValue('#keep-daily'), '7');
    assert.equal(await page.inputValue('#keep-weekly'), '0');
    await page.fill('#keep-weekly', '4');
    await page.press('#keep-weekly', 'Tab');
    await until(async () => (await calls('set_settings')).length === 1, 'the weeks saved');
    assert.deepEqual((await calls('set_settings'))[0].args, [{ keep_weekly: 4 }], 'that setting alone');
    // Out of range: held to the setting's largest value before it is sent.
    await page.fill('#keep-monthly', '500');
    await page.press('#keep-monthly', 'Tab');
    await until(async () => (await calls('set_settings')).length === 2, 'the months saved');
    assert.deepEqual((await calls('set_settings'))[1].args, [{ keep_monthly: 120 }]);
    assert.equal(await page.inputValue('#keep-monthly'), '120');
    // Each change reloads the rule's line and the list's marks.
    await until(async () => (await calls('get_retention')).length >= 3, 'the line reloaded');
    await page.click('#retention-close');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'keep-hint');
    const listed = (await calls('get_archives_data')).length;
    await page.check('input[name="keep"][value="2"]');
    await until(async () => (await calls('get_archives_data')).length > listed, 'the list reloaded after the limit');
    await until(async () => (await calls('get_retention')).length >= 4, 'and the line');
  });
});

test('a snapshot of a newer game than the installed one says so on its row and in the restore and export confirmations', async () => {
  const [newer, older] = demo.archives;
  const archives = [
    { ...newer, game_version: '26.10.0', newer_than_game: true },
    { ...older, game_version: '1.21.50', newer_than_game: false },
    ...demo.archives.slice(2),
  ];
  const programInfo = { version: '2.0', gateway: false, tray: true, game_version: '1.21.50' };
  const worlds = ['Sky Farm 1.5', ...demo.worlds.slice(1)];
  await withPage({ ...demo, archives, programInfo, worlds }, async ({ page, calls }) => {
    assert.equal(await page.textContent(`${row(newer.name)} .snap-game`), '\u00a0\u00b7 saved with 26.10.0');
    assert.equal(await page.textContent(`${row(older.name)} .snap-game`), '\u00a0\u00b7 saved with 1.21.50');
    assert.equal(await page.$eval(`${row(newer.name)} .snap-game`, (el) => el.classList.contains('newer')), true);

    await page.click(`${row(newer.name)} [data-action="restore"]`);
    await page.waitForSelector('#restore-dialog[open]');
    assert.match(await page.textContent('#restore-text'),
      /saved with Minecraft 26\.10\.0, newer than the game installed here \(1\.21\.50\): the world may not open there\./);
    await page.click('#restore-cancel');
    await page.click(`${row(older.name)} [data-action="restore"]`);
    await page.waitForSelector('#restore-dialog[open]');
    assert.doesNotMatch(await page.textContent('#restore-text'), /newer than the game/);
    await page.click('#restore-cancel');

    // An export of the older game's snapshot runs at once; the newer one's asks first.
    await page.click(`${row(older.name)} [data-action="export"]`);
    await until(async () => (await calls('export_mcworld')).length === 1, 'the export started');
    await page.evaluate(() => resetActions());
    await page.click(`${row(newer.name)} [data-action="export"]`);
    await page.waitForSelector('#export-dialog[open]');
    assert.match(await page.textContent('#export-text'), /newer than the game installed here/);
    await page.click('#export-cancel');
    assert.equal((await calls('export_mcworld')).length, 1, 'cancel exports nothing');
    await page.click(`${row(newer.name)} [data-action="export"]`);
    await page.click('#export-confirm');
    await until(async () => (await calls('export_mcworld')).length === 2, 'exported anyway');
    assert.deepEqual((await calls('export_mcworld'))[1].args, [newer.name]);
  });
});
