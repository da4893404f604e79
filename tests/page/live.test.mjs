// The page under real names and running jobs: at 750×600 in both themes, with a 130-character
// world name and Auto-Pilot on, as a player with many worlds sees it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, bootCopy, until, withCheckedPage } from './harness.mjs';
import { demo } from './fake-bridge.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

const LONG = 'The Grand Northern Kingdom of Endless Winter Peaks and Frozen Rivers Where the Villagers Trade Emeralds Until the Very End of Time';
assert.equal(LONG.length, 130);
const LONG_SAFE = LONG; // letters and blanks only: its own safe name
const THEMES = ['dark', 'light'];

const archives = [
  { name: `${LONG_SAFE}_2024_06_15_101508`, size: '80.1 MB', date: 'Jun 15, 2024 @ 10:15 AM', timestamp_raw: 1718446508 },
  { name: `${LONG_SAFE}_2024_06_15_101502`, size: '80.0 MB', date: 'Jun 15, 2024 @ 10:15 AM', timestamp_raw: 1718446502 },
  ...demo.archives,
  { name: 'old stuff', size: '2.0 MB', date: 'Jan 01, 2024 @ 09:00 AM', timestamp_raw: 1704099600 },
];
const setup = {
  ...demo,
  worlds: [LONG, ...demo.worlds, 'Twin', 'Twin (bbbb)'],
  worldFolders: { Twin: '/games/minecraftWorlds/aaaa', 'Twin (bbbb)': '/games/minecraftWorlds/bbbb' },
  config: { ...demo.config, auto_pilot: true, target_world: LONG, custom_path: '/media/usb/Backups' },
  archives,
  backupDir: '/media/usb/Backups',
};

// Opens the page in one theme (the boot copy, as the program makes it), runs the body, checks the page stayed clean.
async function inTheme(theme, body, extra = {}) {
  const copy = bootCopy(theme);
  try {
    await withCheckedPage(browser, { ...setup, config: { ...setup.config, theme }, ...extra }, body, copy.file);
  } finally {
    copy.remove();
  }
}

const row = (name) => `#snapshot-list li[data-name="${name}"]`;
const rowButtons = (page, name) => page.$$eval(`${row(name)} [data-action]`, (els) => els.map((el) => el.disabled));

for (const theme of THEMES) {
  test(`${theme}: the left column fits at 750x600 with a 130-character name and Auto-Pilot on`, async () => {
    await inTheme(theme, async ({ page }) => {
      assert.equal(await page.getAttribute('#autopilot-switch', 'aria-checked'), 'true');
      const box = await page.evaluate(() => {
        const rect = (el) => el.getBoundingClientRect();
        const column = document.querySelector('main .column');
        const cards = [...column.children].map(rect);
        const lastSetting = [...document.querySelectorAll('.setting')].pop();
        const caption = document.getElementById('autopilot-caption');
        const lineHeight = parseFloat(getComputedStyle(caption).lineHeight);
        return {
          status: rect(document.getElementById('status')).top,
          columnRight: rect(column).right,
          cardsBottom: Math.max(...cards.map((c) => c.bottom)),
          cardsRight: Math.max(...cards.map((c) => c.right)),
          lastSetting: rect(lastSetting).bottom,
          captionLines: Math.round(rect(caption).height / lineHeight),
          select: { scroll: document.getElementById('world-select').scrollWidth, width: rect(document.getElementById('world-select')).width },
          pageWidth: document.documentElement.scrollWidth,
        };
      });
      assert.ok(box.cardsBottom <= box.status, `cards end at ${box.cardsBottom}, status bar at ${box.status}`);
      assert.ok(box.lastSetting <= box.status, 'the last setting stays above the status bar');
      assert.ok(box.cardsRight <= box.columnRight + 0.5, 'nothing juts out of the left column');
      assert.ok(box.captionLines <= 2, `Auto-Pilot caption has ${box.captionLines} lines`);
      assert.equal(box.pageWidth, 750, 'the page never scrolls sideways');
      // The picker shows the name cut; the whole name is its tooltip, and the option's text is short.
      assert.equal(await page.getAttribute('#world-select', 'title'), `${LONG}\n/home/player/.local/share/mcpelauncher/games/com.mojang/minecraftWorlds/${LONG}`);
      assert.equal(await page.$eval('#world-select', (s) => getComputedStyle(s).textOverflow), 'ellipsis');
      const options = await page.$$eval('#world-select option', (o) => o.map((x) => ({ text: x.textContent, value: x.value, title: x.title })));
      assert.ok(options.every((o) => Array.from(o.text).length <= 60), 'every option fits the pop-up');
      assert.equal(options[0].value, LONG);
      assert.equal(options[0].title, LONG);
      assert.match(options[0].text, /\u2026$/);
      assert.match(await page.getAttribute('#autopilot-caption', 'title'), new RegExp(LONG));
    });
  });

  test(`${theme}: twin worlds show as the scan names them, other folders and same-minute snapshots are told apart`, async () => {
    await inTheme(theme, async ({ page }) => {
      const labels = await page.$$eval('#world-select option', (o) => o.map((x) => x.textContent));
      // As quarn names them: the second has the first letters of its folder.
      assert.ok(labels.includes('Twin'), labels.join(' | '));
      assert.ok(labels.includes('Twin (bbbb)'));
      assert.ok(labels.includes('My World'), 'a name of its own shows alone');
      await page.selectOption('#world-select', 'Twin (bbbb)');
      assert.equal(await page.getAttribute('#world-select', 'title'), 'Twin (bbbb)\n/games/minecraftWorlds/bbbb', 'the folder in its tooltip');

      assert.equal(await page.textContent(`${row(`${LONG_SAFE}_2024_06_15_101508`)} .snap-date`), 'Jun 15, 2024 @ 10:15:08 AM');
      assert.equal(await page.textContent(`${row(`${LONG_SAFE}_2024_06_15_101502`)} .snap-date`), 'Jun 15, 2024 @ 10:15:02 AM');
      assert.equal(await page.textContent(`${row('My World_2024_06_12_170112')} .snap-date`), 'Jun 12, 2024 @ 05:01 PM');
      const name = await page.$eval(`${row(`${LONG_SAFE}_2024_06_15_101508`)} .snap-name`, (el) => ({
        cut: el.scrollWidth > el.clientWidth, overflow: getComputedStyle(el).textOverflow, title: el.title }));
      assert.deepEqual(name, { cut: true, overflow: 'ellipsis', title: `${LONG_SAFE}_2024_06_15_101508` });

      const other = row('old stuff');
      assert.equal(await page.isVisible(`${other} .badge.other`), true);
      assert.equal(await page.textContent(`${other} .badge.other`), 'Other folder');
      assert.equal(await page.isVisible(`${other} .badge.latest`), false);
      assert.equal(await page.isVisible(`${other} [data-action="restore"]`), false);
      assert.equal(await page.$$eval('#snapshot-list .badge.latest:not([hidden])', (b) => b.length), 1);
      assert.match(await page.textContent('#list-summary'), /^7 snapshots \u00b7 1 other folder \u00b7 /);
    });
  });
}

test('a job that Auto-Pilot or the tray started holds only its world, until its last job ends', async () => {
  await inTheme('dark', async ({ page, calls, clearCalls }) => {
    const mine = `${LONG_SAFE}_2024_06_15_101508`;
    const other = 'My World_2024_06_12_170112';
    assert.equal(await page.isDisabled('#btn-backup'), false);
    // No click: the program starts two jobs on the chosen world.
    await page.evaluate((w) => { jobStarted('backup', w); jobStarted('export', `${w}_2024_06_15_101502`); }, LONG);
    assert.equal(await page.isDisabled('#btn-backup'), true);
    assert.equal(await page.textContent('#btn-backup-label'), 'Working\u2026');
    assert.ok((await rowButtons(page, mine)).every(Boolean), 'that world\'s snapshots wait');
    assert.ok((await rowButtons(page, other)).every((d) => !d), 'another world\'s do not');
    // Another world picked: its backup may start.
    await page.selectOption('#world-select', 'My World');
    assert.equal(await page.isDisabled('#btn-backup'), false);
    await page.selectOption('#world-select', LONG);

    await clearCalls();
    await page.evaluate((w) => jobEnded('backup', w, 'succeeded'), LONG);
    assert.equal(await page.isDisabled('#btn-backup'), true, 'the export still runs');
    await until(async () => (await calls('get_archives_data')).length === 1, 'the list reloaded after the job');
    assert.equal((await calls('load_config')).length, 1, 'and the figures');
    await page.evaluate((w) => jobEnded('export', `${w}_2024_06_15_101502`, 'failed'), LONG);
    assert.equal(await page.isDisabled('#btn-backup'), false);
    assert.ok((await rowButtons(page, mine)).every((d) => !d));
  });
});

test('what a job adds shows below its status line, smaller, never widening the page, until the next line', async () => {
  for (const theme of THEMES) {
    await inTheme(theme, async ({ page, program }) => {
      const column = async () => page.$eval('.card', (el) => { const r = el.getBoundingClientRect(); return [r.left, r.width]; });
      const before = await column();
      const kept = `${LONG}_2024_06_15_101530`;
      const detail = `The world it replaced, "${LONG}", is kept as snapshot "${kept}".`;
      await page.evaluate((args) => {
        jobStarted('restore', args.snapshot);
        updateUIStatus('Rollback Succeeded! Launch Minecraft.', 'var(--success)');
        resetActions();
        jobEnded('restore', args.snapshot, 'succeeded', args.detail);
      }, { snapshot: `${LONG}_2024_06_15_101502`, detail });
      assert.equal(await page.textContent('#status-text'), 'Rollback Succeeded! Launch Minecraft.');
      assert.equal(await page.isVisible('#status-detail'), true);
      assert.equal(await page.textContent('#status-detail'), detail);
      assert.equal(await page.getAttribute('#status-detail', 'title'), detail);
      const sizes = await page.evaluate(() => {
        const line = getComputedStyle(document.getElementById('status-text'));
        const below = getComputedStyle(document.getElementById('status-detail'));
        const bar = document.getElementById('status').getBoundingClientRect();
        const second = document.getElementById('status-detail').getBoundingClientRect();
        return { line: parseFloat(line.fontSize), below: parseFloat(below.fontSize),
          wide: Math.max(document.documentElement.scrollWidth, document.body.scrollWidth),
          inside: second.right <= bar.right && bar.right <= 750 && second.bottom <= bar.bottom && bar.bottom <= 600 };
      });
      assert.ok(sizes.below < sizes.line, 'the second line is the smaller');
      assert.equal(sizes.wide, 750, 'the page keeps its width');
      assert.ok(sizes.inside, 'the second line stays inside the status bar');
      assert.deepEqual(await column(), before, 'the left column stays where it was');
      // A job that adds nothing, and the next line, leave the second line away.
      await program(() => { jobStarted('export', 'x'); updateUIStatus('Compiling .mcworld file... Please wait.', 'var(--warning)'); });
      assert.equal(await page.isVisible('#status-detail'), false);
      await program(() => { resetActions(); jobEnded('export', 'x', 'failed', ''); });
      assert.equal(await page.isVisible('#status-detail'), false);
    });
  }
});

test('a long job shows a bar with its percentage and the time left, gone when it ends', async () => {
  await inTheme('light', async ({ page, program }) => {
    await program(() => { ui.clock = 1000; ui.now = () => ui.clock; jobStarted('backup', 'My World'); });
    assert.equal(await page.isVisible('#job-progress'), false);
    await program(() => jobProgress('backup', 'My World', { bytes_done: 0, bytes_total: 400, files_done: 0, files_total: 8 }));
    assert.equal(await page.textContent('#progress-text'), '0%');
    await program(() => { ui.clock = 11000; jobProgress('backup', 'My World', { bytes_done: 100, bytes_total: 400, files_done: 2, files_total: 8 }); });
    assert.equal(await page.isVisible('#job-progress'), true);
    assert.equal(await page.textContent('#progress-text'), '25% \u00b7 30 s left');
    assert.equal(await page.$eval('#progress-bar', (p) => p.value), 25);
    await program(() => { ui.clock = 61000; jobProgress('backup', 'My World', { bytes_done: 200, bytes_total: 2600, files_done: 4, files_total: 8 }); });
    assert.equal(await page.textContent('#progress-text'), '7% \u00b7 12 min left');
    const bar = await page.$eval('#job-progress', (el) => { const r = el.getBoundingClientRect(); return r.right <= 750 && r.bottom <= 600; });
    assert.ok(bar, 'the bar sits inside the window');
    await program(() => jobEnded('backup', 'My World', 'succeeded'));
    assert.equal(await page.isVisible('#job-progress'), false);
  });
});

test('coming back to the window reloads the list and clears a hover left from before', async () => {
  await inTheme('dark', async ({ page, calls, clearCalls }) => {
    await page.hover('#btn-open-folder');
    const hovered = await page.$eval('#btn-open-folder', (b) => getComputedStyle(b).backgroundColor);
    await clearCalls();
    await page.evaluate(() => {
      window.__fake.archives.unshift({ name: 'My World_2024_06_16_080000', size: '63.6 MB', date: 'Jun 16, 2024 @ 08:00 AM', timestamp_raw: 1718517600 });
      window.dispatchEvent(new Event('blur'));
      window.dispatchEvent(new Event('focus'));
    });
    await until(async () => (await page.$$(row('My World_2024_06_16_080000'))).length === 1, 'the list reloaded on focus');
    assert.ok((await calls('load_config')).length >= 1, 'the figures too');
    const after = await page.$eval('#btn-open-folder', (b) => getComputedStyle(b).backgroundColor);
    assert.notEqual(after, hovered, 'no hover colour while the pointer has not moved');
    await page.mouse.move(5, 5);
    await page.hover('#btn-open-folder');
    assert.equal(await page.$eval('#btn-open-folder', (b) => getComputedStyle(b).backgroundColor), hovered);
    // The program's own call after a change on disk reloads it as well.
    await page.evaluate(() => { window.__fake.archives.shift(); refreshArchivesUI(); });
    await until(async () => (await page.$$(row('My World_2024_06_16_080000'))).length === 0, 'a removed folder gone');
  });
});

test('the channel field says this build has no gateway, and the close hint follows the tray', async () => {
  await inTheme('dark', async ({ page }) => {
    assert.equal(await page.textContent('#channel-hint'), 'this build has no sync gateway');
    assert.equal(await page.isDisabled('#channel-id'), false, 'still usable');
    assert.equal(await page.getAttribute('#btn-close', 'title'), 'Close (keeps running in the tray)');
    await page.evaluate(() => { window.__fake.programInfo.tray = false; programInfoChanged(); });
    await until(async () => (await page.getAttribute('#btn-close', 'title')).includes('minimises'), 'the hint changed');
    assert.equal(await page.getAttribute('#btn-close', 'aria-label'), 'Close to the taskbar');
  });
  await inTheme('dark', async ({ page }) => {
    assert.equal(await page.textContent('#channel-hint'), 'for sync notices');
  }, { programInfo: { version: '2.0', gateway: true, tray: true } });
});

test('a chosen backup folder can be set back to the default', async () => {
  await inTheme('light', async ({ page, calls, status }) => {
    assert.equal(await page.isVisible('#btn-default-folder'), true);
    await page.click('#btn-default-folder');
    await until(async () => (await page.getAttribute('#folder-path', 'title')) === demo.backupDir, 'default folder shown');
    assert.equal((await calls('reset_backup_dir')).length, 1);
    assert.equal(await page.isVisible('#btn-default-folder'), false);
    assert.equal((await status()).text, 'Backup folder set back to the default.');
    const foot = await page.$eval('.list-foot', (el) => el.scrollWidth <= el.clientWidth);
    assert.ok(foot, 'the folder row fits');
  });
});

test('the empty list says which folders were searched', async () => {
  await inTheme('dark', async ({ page }) => {
    assert.equal(await page.textContent('#empty-title'), 'No Minecraft worlds found');
    assert.equal(await page.textContent('#empty-text'),
      'Searched /home/player/.local/share/mcpelauncher/games/com.mojang/minecraftWorlds, /mnt/c/Users/me/AppData/Roaming/Minecraft Bedrock/Users. Play once, then rescan.');
  }, { worlds: [], archives: [], worldRoots: ['/home/player/.local/share/mcpelauncher/games/com.mojang/minecraftWorlds', '/mnt/c/Users/me/AppData/Roaming/Minecraft Bedrock/Users'], config: { theme: 'dark' } });
  await inTheme('light', async ({ page }) => {
    assert.equal(await page.textContent('#empty-title'), 'No snapshots yet');
    assert.equal(await page.textContent('#empty-text'), 'Press Back up now to save your first one in /media/usb/Backups.');
  }, { archives: [] });
});
