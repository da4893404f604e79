// The full check from the list: the row's action starts the job, which holds no world, and the list
// then shows what it found.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, until, withCheckedPage } from './harness.mjs';
import { demo } from './fake-bridge.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

const row = (name) => `#snapshot-list li[data-name="${name}"]`;

const withPage = (setup, body) => withCheckedPage(browser, setup, body);

test('Full check reads one snapshot through as a job that holds no world, and the row says when it was last read', async () => {
  const name = 'Sky Farm 15_2024_06_14_213408';
  const archives = demo.archives.map((a) => (a.name === name ? { ...a, fully_checked_at: 1718400900 } : a));
  await withPage({ ...demo, archives }, async ({ page, calls, status }) => {
    const full = `${row(name)} [data-action="verify-full"]`;
    assert.match(await page.getAttribute(full, 'title'), /^Full check: read every byte.*Last read through on /);
    const other = archives.find((a) => a.name !== name && !a.fully_checked_at).name;
    assert.match(await page.getAttribute(`${row(other)} [data-action="verify-full"]`, 'title'), /Never read through yet/);

    await page.click(full);
    assert.deepEqual((await calls('verify_fully')).map((c) => c.args), [[name]]);
    assert.match((await status()).text, /^Checking every byte of /);
    // The job only reads: the world's backup and the row's restore stay open while it runs.
    await page.evaluate((n) => { jobStarted('verify', n); }, name);
    assert.equal(await page.isDisabled(`${row(name)} [data-action="restore"]`), false);
    assert.equal(await page.isDisabled('#btn-backup'), false);
    await page.evaluate((n) => {
      updateUIStatus('Full check: 1 of 1 snapshot failed.', 'var(--danger)');
      jobEnded('verify', n, 'failed', n + ': db/000005.ldb: data block at byte 0: checksum mismatch.');
      resetActions();
    }, name);
    await until(async () => /checksum mismatch/.test(await page.textContent('#status-detail')), 'the failure below the line');
  });
});
