// The page's "Off-site copy": the settings' row that says where copies go and how they stand, the
// badge on each snapshot that has a checked copy off this computer, and the pull of a target's copy.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, until, withCheckedPage } from './harness.mjs';
import { demo } from './fake-bridge.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

const SENT = 'Sky Farm 15_2024_06_14_213408';
const row = (name) => `#snapshot-list li[data-name="${name}"]`;
const badge = (page, name) => page.$eval(`${row(name)} .badge.offsite`, (b) => (b.hidden ? null : b.title)).catch(() => null);

const withPage = (setup, body) => withCheckedPage(browser, setup, body);

test('with no target the row says the snapshots stay on this computer and no snapshot has a badge', async () => {
  await withPage(demo, async ({ page }) => {
    await until(async () => (await page.textContent('#offsite-summary')) === 'Not set: snapshots stay on this computer',
      'the row without a target');
    assert.match(await page.getAttribute('#offsite-panel', 'title'), /quarn remote add TARGET/);
    assert.equal(await page.$$eval('#snapshot-list .badge.offsite', (els) => els.filter((b) => !b.hidden).length), 0);
    assert.equal(await page.isHidden('#btn-pull'), true, 'nothing to pull from');
  });
});

test('the row names the target, what waits and why, and the last copy; checked copies get a badge', async () => {
  const offsite = {
    targets: [
      { target: 'rclone:gdrive:Minecraft', keep: 5, kind: 'rclone', state: 'retrying', copied: 1, last_copy: SENT,
        waiting: [{ snapshot: 'My World_2024_06_12_170112', tries: 2, next_try: 0, due: false,
                    why: 'the login to gdrive: was refused or has expired' }] },
      { target: '/media/usb/copies', keep: 3, kind: 'folder', state: 'up to date', copied: 1, last_copy: SENT, waiting: [] },
    ],
    copies: { [SENT]: ['rclone:gdrive:Minecraft', '/media/usb/copies'] },
  };
  await withPage({ ...demo, offsite }, async ({ page, program }) => {
    await until(async () => (await badge(page, SENT)) !== null, 'the badge of the sent snapshot');
    assert.equal(await badge(page, SENT), 'A checked copy is on rclone:gdrive:Minecraft, /media/usb/copies');
    assert.equal(await badge(page, 'My World_2024_06_12_170112'), null, 'a waiting copy is no copy yet');
    const line = await page.textContent('#offsite-summary');
    assert.equal(line, 'rclone:gdrive:Minecraft: 1 waiting (the login to gdrive: was refused or has expired), last Sky Farm 15 +1');
    const whole = await page.getAttribute('#offsite-panel', 'title');
    assert.match(whole, /\/media\/usb\/copies: up to date, last Sky Farm 15/);
    // The row never widens the settings: it is cut, with the whole in its tooltip.
    const fits = await page.$eval('#offsite-summary', (el) => el.scrollWidth >= el.clientWidth && el.getBoundingClientRect().right <= document.documentElement.clientWidth);
    assert.equal(fits, true);

    // Once the copy is made, the next drawing of the list shows its badge.
    await page.evaluate(() => {
      window.__fake.offsite.copies['My World_2024_06_12_170112'] = ['rclone:gdrive:Minecraft'];
      window.__fake.offsite.targets[0].waiting = [];
    });
    await program(() => refreshArchivesUI());
    await until(async () => (await badge(page, 'My World_2024_06_12_170112')) !== null, 'the new badge');
    assert.match(await page.textContent('#offsite-summary'), /^rclone:gdrive:Minecraft: up to date/);
  });
});

test('the pull lists what a target holds, fetches one with its progress, and the new snapshot is listed', async () => {
  const LOST = 'Hardcore Caves_2024_06_15_101508';
  const offsite = {
    targets: [
      { target: 'rclone:gdrive:Minecraft', keep: 5, kind: 'rclone', state: 'up to date', copied: 2, last_copy: LOST, waiting: [] },
      { target: '/media/usb/copies', keep: 3, kind: 'folder', state: 'up to date', copied: 0, last_copy: null, waiting: [] },
    ],
    copies: { [SENT]: ['rclone:gdrive:Minecraft'] },
  };
  const remote = {
    'rclone:gdrive:Minecraft': [
      { name: LOST, world_folder: '/games/caves', files: 9, bytes: 52428800, checked: 'hash', made: 1718446600 },
      { name: SENT, world_folder: '/games/sky', files: 12, bytes: 155400000, checked: 'size', made: 1718400900 },
    ],
  };
  await withPage({ ...demo, offsite, remote }, async ({ page, calls }) => {
    await until(() => page.isVisible('#btn-pull'), 'the pull button of a card with targets');
    await page.click('#btn-pull');
    await until(async () => (await page.textContent('#pull-state')) === '2 snapshots on rclone:gdrive:Minecraft, newest first.',
      'the target\'s copies');
    const rows = await page.$$eval('#remote-list .remote', (els) => els.map((el) => ({
      name: el.querySelector('.remote-name').textContent,
      meta: el.querySelector('.remote-meta').textContent,
      button: el.querySelector('button').textContent,
      disabled: el.querySelector('button').disabled,
    })));
    assert.deepEqual(rows, [
      { name: 'Hardcore Caves', meta: 'Jun 15, 2024 @ 10:15:08 AM \u00b7 50.0 MB \u00b7 checked by hash', button: 'Pull', disabled: false },
      { name: 'Sky Farm 15', meta: 'Jun 14, 2024 @ 09:34:08 PM \u00b7 148.2 MB \u00b7 checked by size only',
        button: 'In the backup folder', disabled: true },
    ]);
    // A target that cannot be read says why; the other is read again when chosen again.
    await page.selectOption('#pull-target', '/media/usb/copies');
    await until(async () => /^\/media\/usb\/copies cannot be read: .*is not there/.test(await page.textContent('#pull-state')),
      'the reason the drive cannot be read');
    assert.equal(await page.$$eval('#remote-list .remote', (els) => els.length), 0);
    await page.selectOption('#pull-target', 'rclone:gdrive:Minecraft');
    await until(async () => (await page.$$eval('#remote-list .remote', (els) => els.length)) === 2, 'the copies again');

    await page.click(`#remote-list [data-pull="${LOST}"]`);
    assert.equal(await page.$eval('#pull-dialog', (d) => d.open), false, 'the status area shows the pull');
    assert.deepEqual((await calls('pull_snapshot')).map((c) => c.args), [['rclone:gdrive:Minecraft', LOST]]);
    await page.evaluate((name) => {
      jobStarted('pull', name);
      updateUIStatus('Fetching ' + name + ' from rclone:gdrive:Minecraft...', 'var(--warning)');
      jobProgress('pull', name, { bytes_done: 26214400, bytes_total: 52428800, files_done: 4, files_total: 9 });
    }, LOST);
    assert.equal(await page.isVisible('#job-progress'), true);
    assert.match(await page.textContent('#progress-text'), /^50%/);
    // While it runs, its world's rows wait, and the dialog offers it no second time.
    assert.equal(await page.$eval(`${row('Hardcore Caves_2024_06_10_221530')} [data-action="restore"]`, (b) => b.disabled), true);
    await page.click('#btn-pull');
    await until(async () => (await page.textContent(`#remote-list [data-pull="${LOST}"]`)) === 'Pulling\u2026', 'the copy on its way');
    assert.equal(await page.$eval(`#remote-list [data-pull="${LOST}"]`, (b) => b.disabled), true);
    await page.click('#pull-close');

    // The program lists it once it is in place, and the page shows it.
    await page.evaluate((name) => {
      window.__fake.archives.push({ name, size: '50.0 MB', date: 'Jun 15, 2024 @ 10:15 AM', timestamp_raw: 1718446508 });
    }, LOST);
    await page.evaluate((name) => {
      updateUIStatus('Snapshot Pulled!', 'var(--success)');
      jobEnded('pull', name, 'succeeded', name + ' is in the backup folder, checked; restore it as any snapshot.');
    }, LOST);
    await until(() => page.isVisible(row(LOST)), 'the pulled snapshot in the list');
    assert.equal(await page.isHidden('#job-progress'), true);
    assert.equal(await page.textContent('#status-text'), 'Snapshot Pulled!');
    await page.click('#btn-pull');
    await until(async () => (await page.textContent(`#remote-list [data-pull="${LOST}"]`)) === 'In the backup folder',
      'the pulled copy is here now');
    await page.keyboard.press('Escape');
    assert.equal(await page.$eval('#pull-dialog', (d) => d.open), false);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'btn-pull', 'the focus goes back to the button');
  });
});
