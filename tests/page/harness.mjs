// Opens the dashboard page from its file:// URL, as the program does, in headless Chromium.
import { chromium } from 'playwright-core';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, copyFileSync, writeFileSync, readFileSync, rmSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { installFakeBridge } from './fake-bridge.mjs';

export const resources = fileURLToPath(new URL('../../resources/', import.meta.url));
export const pageFile = join(resources, 'index.html');

// The bridge's operations and their arguments' kinds, as the build writes them out of the
// program's own table (run.sh passes the file; by hand, the build folder "build" has one).
export function bridgeOperations() {
  const file = process.env.QUARN_BRIDGE_OPERATIONS
    ?? fileURLToPath(new URL('../../build/bridge-operations.json', import.meta.url));
  if (!existsSync(file)) throw new Error(`no table of bridge operations at ${file}: build the program first`);
  return JSON.parse(readFileSync(file, 'utf8'));
}

function findChromium() {
  if (process.env.CHROMIUM && existsSync(process.env.CHROMIUM)) return process.env.CHROMIUM;
  if (existsSync('/usr/bin/chromium')) return '/usr/bin/chromium';
  for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
    try {
      return execFileSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).trim();
    } catch { /* try the next name */ }
  }
  throw new Error('Chromium not found: install Debian\'s chromium package or set CHROMIUM');
}

export function launch() {
  return chromium.launch({
    executablePath: findChromium(),
    args: ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
}

// A copy of the page as the program's boot copy is made: beside logo.ico, every line end CR LF,
// and for the light theme the opening tag rewritten.
export function bootCopy(theme) {
  const dir = mkdtempSync(join(tmpdir(), 'quarn-boot-'));
  let html = readFileSync(pageFile, 'utf8');
  if (theme === 'light') {
    html = html.split('<html lang="en" data-theme="dark">').join('<html lang="en" data-theme="light">');
  }
  writeFileSync(join(dir, 'index_boot.html'), html.replace(/\r\n|\r|\n/g, '\r\n'));
  copyFileSync(join(resources, 'logo.ico'), join(dir, 'logo.ico'));
  return { file: join(dir, 'index_boot.html'), remove: () => rmSync(dir, { recursive: true, force: true }) };
}

// Opens the page with the stand-in bridge; resolves once the page's start-up has finished.
export async function openPage(browser, setup = {}, file = pageFile) {
  const context = await browser.newContext({ viewport: { width: 750, height: 600 } });
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (err) => problems.push(`page error: ${err.message}`));
  page.on('console', (msg) => { if (msg.type() === 'error') problems.push(`console: ${msg.text()}`); });
  page.on('dialog', (d) => { problems.push(`unexpected dialog: ${d.message()}`); d.dismiss(); });
  await page.addInitScript(installFakeBridge, { ...setup, operations: bridgeOperations() });
  await page.goto(pathToFileURL(file).href);
  await page.waitForSelector('body[data-loaded="true"]');
  const outOfDate = await page.evaluate(() => window.__bridgeProblems ?? []);
  if (outOfDate.length) throw new Error(`the stand-in bridge is out of date: ${outOfDate.join('; ')}`);
  return {
    page,
    problems,
    calls: (name) => page.evaluate((n) => window.__calls.filter((c) => !n || c.name === n), name),
    callNames: () => page.evaluate(() => window.__calls.map((c) => c.name)),
    // The calls the program would have refused, with its reasons.
    refusals: () => page.evaluate(() => window.__refusals ?? []),
    clearCalls: () => page.evaluate(() => { window.__calls.length = 0; }),
    cspViolations: () => page.evaluate(() => window.__cspViolations),
    // The program runs a page call or a status line as script text in the page.
    program: (script) => page.evaluate(script),
    status: () => page.evaluate(() => {
      const el = document.getElementById('status-text');
      return { text: el.textContent, color: getComputedStyle(el).color };
    }),
    tokenColor: (token) => page.evaluate((t) => {
      const probe = document.createElement('span');
      probe.style.color = `var(${t})`;
      document.body.appendChild(probe);
      const color = getComputedStyle(probe).color;
      probe.remove();
      return color;
    }, token),
    close: () => context.close(),
  };
}

// Opens the page, runs the body, then checks that nothing went wrong on the page meanwhile.
export async function withCheckedPage(browser, setup, body, file) {
  const view = await openPage(browser, setup, file);
  try {
    await body(view);
    assert.deepEqual(view.problems, [], 'page errors, console errors or dialogs');
    assert.deepEqual(await view.refusals(), [], 'calls the program would refuse');
    assert.deepEqual(await view.cspViolations(), [], 'Content-Security-Policy violations');
  } finally {
    await view.close();
  }
}

// Polls a condition in Node until it holds (the page's work is asynchronous).
export async function until(check, what, timeout = 3000) {
  const end = Date.now() + timeout;
  let last;
  while (Date.now() < end) {
    last = await check();
    if (last) return last;
    await new Promise((r) => setTimeout(r, 20));
  }
  throw new Error(`timed out waiting for ${what}`);
}
