// The page's "Off-site copy": the settings' row that says where copies go and how they stand, and
// the badge on each snapshot that has a checked copy off this computer.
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
