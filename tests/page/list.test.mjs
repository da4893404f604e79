// The snapshot list as a player with many snapshots reads it: rows told apart by their whole date
// and time, sizes on a line of their own, badges never cut, the list grouped by world with counts,
// the worlds' real names, and the name a rename will give shown before it is applied.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, until, withCheckedPage } from './harness.mjs';
import { demo } from './fake-bridge.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

const withPage = (setup, body) => withCheckedPage(browser, setup, body);

const row = (name) => `#snapshot-list li[data-name="${name}"]`;
const pad = (n) => String(n).padStart(2, '0');

// 36 snapshots of one world, one a day at 09:00 and a few seconds, as Auto-Pilot makes them.
const farm = Array.from({ length: 36 }, (_, i) => {
  const day = 36 - i;
  const month = day > 31 ? 2 : 1;
  const date = day > 31 ? day - 31 : day;
  return {
    name: `Sky Farm 15_2027_${pad(month)}_${pad(date)}_0900${pad(i)}`,
    size: '1536.5 MB', own_size: '0.0 MB',
    date: `${month === 2 ? 'Feb' : 'Jan'} ${pad(date)}, 2027 @ 09:00 AM`,
    timestamp_raw: 1800000000 - i * 86400, level_name: 'Sky Farm 1.5', name_from_level_name: true,
  };
});

// Every text the rows show is whole: nothing cut with an ellipsis, nothing outside its row.
async function cutTexts(page) {
  return page.$$eval('#snapshot-list .snap', (rows) => rows.flatMap((r) => {
    const box = r.getBoundingClientRect();
    return [...r.querySelectorAll('.badge:not([hidden]), .snap-date, .snap-size, .snap-own:not([hidden])')]
      .filter((el) => {
        const b = el.getBoundingClientRect();
        return el.scrollWidth > el.clientWidth + 0.5 || b.right > box.right + 0.5 || b.width === 0;
      })
      .map((el) => `${r.dataset.name}: ${el.className} "${el.textContent}"`);
  }));
}

test('every row shows its whole date and time, its sizes on a line of their own, and whole badges', async () => {
  const archives = farm.map((entry, i) => (i === 0 ? { ...entry, pinned: true, before_restore: true,
    check: 'level.dat length does not match its header' } : entry));
  await withPage({ ...demo, worlds: ['Sky Farm 1.5'], archives, config: { ...demo.config, target_world: 'Sky Farm 1.5' } },
    async ({ page }) => {
      assert.equal(await page.$$eval('#snapshot-list .snap', (r) => r.length), 36);
      assert.deepEqual(await cutTexts(page), []);
      const first = row(farm[0].name);
      assert.equal(await page.textContent(`${first} .snap-date`), 'Feb 05, 2027 @ 09:00 AM');
      for (const badge of ['Latest', 'Pinned', 'Before restore', 'Failed check']) {
        assert.ok((await page.$$eval(`${first} .badge:not([hidden])`, (b) => b.map((x) => x.textContent))).includes(badge), badge);
      }
      // The date and the sizes are two lines; the sizes say what the snapshot holds alone.
      const lines = await page.$eval(first, (r) => ({
        date: r.querySelector('.snap-date').getBoundingClientRect().top,
        sizes: r.querySelector('.snap-size').getBoundingClientRect().top,
        sizeText: r.querySelector('.snap-sizes').textContent,
      }));
      assert.ok(lines.sizes > lines.date, 'sizes below the date');
      assert.equal(lines.sizeText, '1536.5 MB\u00a0(0.0 MB own)');
      // One world alone needs no group heading.
      assert.equal(await page.$$eval('#snapshot-list .snap-group', (g) => g.length), 0);
      const dates = await page.$$eval('#snapshot-list .snap-date', (d) => d.map((x) => x.textContent));
      assert.equal(new Set(dates).size, 36, 'no two rows read the same');
    });
});

test('the list is grouped by world with counts: the chosen world first, the others folded in a long list', async () => {
  const mine = [
    { name: 'My World_2026_12_01_100000', size: '63.4 MB', date: 'Dec 01, 2026 @ 10:00 AM', timestamp_raw: 1796000000 },
    { name: 'My World_2026_11_30_100000', size: '63.1 MB', date: 'Nov 30, 2026 @ 10:00 AM', timestamp_raw: 1795900000 },
  ];
  const archives = [...farm, ...mine, { name: 'old stuff', size: '2.0 MB', date: 'Jan 01, 2024 @ 09:00 AM', timestamp_raw: 1 }];
  await withPage({ ...demo, archives, config: { ...demo.config, target_world: 'My World' } }, async ({ page }) => {
    const groups = () => page.$$eval('#snapshot-list .group-btn', (g) => g.map((b) => ({
      name: b.querySelector('.group-name').textContent, count: b.querySelector('.group-count').textContent,
      open: b.getAttribute('aria-expanded') })));
    assert.deepEqual(await groups(), [
      { name: 'My World', count: '2 snapshots', open: 'true' },
      { name: 'Sky Farm 1.5', count: '36 snapshots', open: 'false' },
      { name: 'Other folders', count: '1 folder', open: 'false' },
    ]);
    assert.deepEqual(await page.$$eval('#snapshot-list .snap', (r) => r.map((x) => x.dataset.name)), mine.map((m) => m.name));
    assert.match(await page.textContent('#list-summary'), /^38 snapshots \u00b7 1 other folder/);

    // Unfolded from the keyboard, and it stays so when the list is read again.
    await page.locator('#snapshot-list .group-btn').nth(1).focus();
    await page.keyboard.press('Enter');
    await until(async () => (await page.$$(row(farm[0].name))).length === 1, 'the farm unfolded');
    assert.equal(await page.evaluate(() => document.activeElement.querySelector('.group-name').textContent), 'Sky Farm 1.5');
    await page.evaluate(() => refreshArchivesUI());
    await until(async () => (await page.$$('#snapshot-list .snap')).length === 38, 'still unfolded after a reload');
    assert.deepEqual(await cutTexts(page), []);

    // Another world chosen on the left comes first.
    await page.selectOption('#world-select', 'Sky Farm 1.5');
    assert.equal((await groups())[0].name, 'Sky Farm 1.5');
  });
  // A short list shows every group open.
  await withPage(demo, async ({ page }) => {
    const open = await page.$$eval('#snapshot-list .group-btn', (g) => g.map((b) => b.getAttribute('aria-expanded')));
    assert.ok(open.length >= 2 && open.every((o) => o === 'true'), open.join());
    assert.equal(await page.$$eval('#snapshot-list .snap', (r) => r.length), demo.archives.length);
  });
});

test('rows show the world\'s real name; a renamed snapshot its own; twins as the scan names them', async () => {
  const archives = [
    { ...farm[0] },
    { name: 'Gone World 20_2026_01_01_100000', size: '1.0 MB', date: 'Jan 01, 2026 @ 10:00 AM', timestamp_raw: 3,
      level_name: 'Gone World 2.0', name_from_level_name: true },
    { name: 'Before Nether portalv2_2026_01_01_090000', size: '1.0 MB', date: 'Jan 01, 2026 @ 09:00 AM', timestamp_raw: 2,
      level_name: 'Sky Farm 1.5', name_from_level_name: false },
    { name: 'Survival bbbb_2026_01_01_080000', size: '1.0 MB', date: 'Jan 01, 2026 @ 08:00 AM', timestamp_raw: 1,
      level_name: 'Survival', name_from_level_name: false },
  ];
  const worlds = ['Sky Farm 1.5', 'Survival', 'Survival (bbbb)'];
  await withPage({ ...demo, worlds, archives, config: { ...demo.config, target_world: 'Sky Farm 1.5' } }, async ({ page }) => {
    const name = (n) => page.textContent(`${row(n)} .snap-name`);
    assert.equal(await name(farm[0].name), 'Sky Farm 1.5');
    assert.equal(await name('Gone World 20_2026_01_01_100000'), 'Gone World 2.0');
    assert.equal(await name('Before Nether portalv2_2026_01_01_090000'), 'Before Nether portalv2');
    assert.equal(await name('Survival bbbb_2026_01_01_080000'), 'Survival (bbbb)');
    const labels = await page.$$eval('#world-select option', (o) => o.map((x) => x.textContent));
    assert.deepEqual(labels, worlds, 'the picker names twins as the scan and quarn do');
    assert.equal(await page.getAttribute(`${row(farm[0].name)} [data-action="rename"]`, 'aria-label'),
      'Rename Sky Farm 1.5, Feb 05, 2027 @ 09:00 AM');
  });
});

test('a rename shows the name it will give while it is typed, and refuses a name of no letters', async () => {
  await withPage({ ...demo, worlds: ['Sky Farm 1.5'], archives: [{ ...farm[0] }] }, async ({ page, calls, status }) => {
    await page.click(`${row(farm[0].name)} [data-action="rename"]`);
    assert.equal(await page.inputValue(`${row(farm[0].name)} input`), 'Sky Farm 1.5');
    await until(async () => (await page.textContent('#rename-preview')) === 'Saved as \u201cSky Farm 15\u201d', 'the preview of the name as it is');
    await page.fill(`${row(farm[0].name)} input`, 'Before Nether: portal/v2?');
    await until(async () => (await page.textContent('#rename-preview')) === 'Saved as \u201cBefore Nether portalv2\u201d', 'the preview');
    assert.equal((await calls('rename_archive')).length, 0, 'nothing renamed yet');
    await page.fill(`${row(farm[0].name)} input`, '?!.');
    await until(async () => (await page.textContent('#rename-preview')) === 'Needs at least one letter or digit.', 'the refusal');
    await page.fill(`${row(farm[0].name)} input`, 'Before Nether: portal/v2?');
    await page.press(`${row(farm[0].name)} input`, 'Enter');
    await until(async () => (await calls('rename_archive')).length === 1, 'the rename');
    await until(async () => (await status()).text === 'Renamed to \u201cBefore Nether portalv2\u201d.', 'the line');
    assert.equal(await page.isVisible('#rename-preview'), false);
    const renamed = 'Before Nether portalv2_2027_02_05_090000';
    await until(async () => (await page.$$(row(renamed))).length === 1, 'the renamed row');
    assert.equal(await page.evaluate(() => document.activeElement.dataset.action), 'rename');
  });
});
