// A layout that holds at 750x600: long status lines, long paths and a refused channel ID change
// nothing of where the page's parts are, and every long text is whole in a tooltip.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, until, withCheckedPage } from './harness.mjs';
import { demo } from './fake-bridge.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

const withPage = (setup, body) => withCheckedPage(browser, setup, body);
const DEEP = `/home/player/${Array.from({ length: 12 }, (_, i) => `Folder number ${i}`).join('/')}/Documents/World_Backup`;

// Where the left column's parts and the title bar are.
const boxes = (page) => page.evaluate(() => [...document.querySelectorAll('.titlebar *, main .column:first-child *')]
  .map((el) => { const r = el.getBoundingClientRect(); return [r.left, r.top, r.width, r.height].map(Math.round).join(','); }));

test('a status line of any length keeps the page\'s width and the left column in place, whole in its tooltip', async () => {
  await withPage(demo, async ({ page }) => {
    const before = await boxes(page);
    const long = `Error: ${'a reason that goes on and on '.repeat(20)}`;
    await page.evaluate((text) => updateUIStatus(text, 'var(--danger)'), long);
    await page.evaluate((text) => showStatusDetail(text), `Saved as "${'A very long snapshot name '.repeat(8)}.mcworld".`);
    assert.equal(await page.getAttribute('#status-text', 'title'), long);
    const wide = await page.evaluate(() => Math.max(document.documentElement.scrollWidth, document.body.scrollWidth));
    assert.equal(wide, 750);
    assert.deepEqual(await boxes(page), before);
    const bar = await page.locator('#status').boundingBox();
    assert.ok(bar.x + bar.width <= 750 && bar.y + bar.height <= 600);
  });
});

test('the backup folder is cut before a folder name, never inside one, with the whole path in its tooltip', async () => {
  await withPage({ ...demo, backupDir: DEEP }, async ({ page }) => {
    const shown = await page.textContent('#folder-path-text');
    assert.match(shown, /^\u2026\//);
    assert.ok(DEEP.endsWith(shown.slice(1)), shown);
    assert.ok(shown.endsWith('/World_Backup'), shown);
    assert.equal(await page.getAttribute('#folder-path', 'title'), DEEP);
    assert.ok(await page.$eval('#folder-path', (el) => el.scrollWidth <= el.clientWidth), 'what is shown fits');
  });
  await withPage({ ...demo, backupDir: '/home/me/Backups' }, async ({ page }) => {
    assert.equal(await page.textContent('#folder-path-text'), '/home/me/Backups', 'a short path shows whole');
  });
});

test('"No Minecraft worlds found" keeps the folders it searched inside its panel', async () => {
  const roots = [`/home/player/${'averyveryverylongfoldername'.repeat(4)}/minecraftWorlds`, DEEP];
  await withPage({ ...demo, worlds: [], archives: [], worldRoots: roots, config: { theme: 'dark' } }, async ({ page }) => {
    assert.equal(await page.textContent('#empty-title'), 'No Minecraft worlds found');
    const outside = await page.evaluate(() => {
      const card = document.querySelector('.list-card').getBoundingClientRect();
      return [...document.querySelectorAll('#snapshot-empty *')].filter((el) => {
        const r = el.getBoundingClientRect();
        return r.left < card.left - 0.5 || r.right > card.right + 0.5;
      }).map((el) => el.id || el.tagName);
    });
    assert.deepEqual(outside, []);
  });
});

test('the channel field says what a channel ID is, and refuses control characters', async () => {
  await withPage({ ...demo, programInfo: { version: '2.0', gateway: true, tray: true } }, async ({ page, calls, status }) => {
    assert.match(await page.getAttribute('#channel-id', 'title'), /^Your channel\u2019s ID at the sync gateway/);
    await page.evaluate(() => {
      const field = document.getElementById('channel-id');
      field.value = 'QRN\u0007-22';
      field.dispatchEvent(new Event('change'));
    });
    assert.equal((await status()).text, 'A channel ID is one line of text: control characters are not allowed.');
    assert.equal(await page.inputValue('#channel-id'), demo.config.channel_id, 'the saved one stays');
    assert.equal((await calls('save_config')).length, 0);
    await page.fill('#channel-id', 'QRN-8A');
    await page.press('#channel-id', 'Tab');
    await until(async () => (await calls('save_config')).length === 1, 'a good ID saved');
  });
  await withPage(demo, async ({ page }) => {
    assert.match(await page.getAttribute('#channel-id', 'title'), /^This build sends no sync notices/);
  });
});
