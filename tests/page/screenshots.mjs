// Renders the dashboard in both themes at the window's size with demo data, into docs/.
// Usage: node tests/page/screenshots.mjs
import { mkdirSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { launch, openPage, bootCopy } from './harness.mjs';
import { demo } from './fake-bridge.mjs';

const docs = fileURLToPath(new URL('../../docs/', import.meta.url));
mkdirSync(docs, { recursive: true });

const browser = await launch();
try {
  for (const theme of ['dark', 'light']) {
    const boot = bootCopy(theme);
    // One snapshot kept forever; the others share most of their files with the one before.
    const archives = demo.archives.map((entry, i) => ({
      ...entry,
      pinned: entry.name.startsWith('Before the Wither fight'),
      own_size: i % 2 === 0 ? '9.8 MB' : entry.size,
    }));
    const view = await openPage(browser, { ...demo, archives, config: { ...demo.config, theme, auto_pilot: true } },
      boot.file);
    // A backup under way, started by Auto-Pilot: its world's controls held, its progress shown.
    await view.program(() => {
      let clock = 0;
      ui.now = () => clock;
      jobStarted('backup', 'Sky Farm 1.5');
      updateUIStatus('Direct Snapshot Engine Active...', 'var(--warning)');
      jobProgress('backup', 'Sky Farm 1.5', { bytes_done: 0, bytes_total: 155400000, files_done: 0, files_total: 412 });
      clock = 6000;
      jobProgress('backup', 'Sky Farm 1.5', { bytes_done: 99500000, bytes_total: 155400000, files_done: 268, files_total: 412 });
    });
    await view.page.evaluate(() => document.fonts.ready);
    await view.page.screenshot({ path: `${docs}dashboard-${theme}.png` });
    if (view.problems.length) throw new Error(view.problems.join('\n'));
    await view.close();
    boot.remove();
    console.log(`docs/dashboard-${theme}.png`);
  }
} finally {
  await browser.close();
}
