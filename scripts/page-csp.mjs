#!/usr/bin/env node
// Writes the hashes of the dashboard page's one inline <style> and one inline <script> into its
// Content-Security-Policy, so that only those two run and any markup injected later stays inert.
// Run after every edit of resources/index.html; `--check` only reports whether the policy is current.
import { createHash } from 'node:crypto';
import { readFileSync, writeFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

const page = fileURLToPath(new URL('../resources/index.html', import.meta.url));

// The HTML parser turns CR LF and CR into LF before a script or style sees its text, so hash that.
function inlineText(html, tag) {
  const found = [...html.matchAll(new RegExp(`<${tag}>([\\s\\S]*?)</${tag}>`, 'g'))];
  if (found.length !== 1 || new RegExp(`<${tag}[\\s>]`, 'g').exec(html.replace(found[0][0], ''))) {
    throw new Error(`the page must hold exactly one plain <${tag}> element`);
  }
  return found[0][1].replace(/\r\n?/g, '\n');
}

const sha256 = (text) => `'sha256-${createHash('sha256').update(text, 'utf8').digest('base64')}'`;

export function policyFor(html) {
  return [
    "default-src 'none'",
    `script-src ${sha256(inlineText(html, 'script'))}`,
    `style-src ${sha256(inlineText(html, 'style'))}`,
    "img-src 'self'",
    "base-uri 'none'",
    "form-action 'none'",
  ].join('; ');
}

const META = /(<meta http-equiv="Content-Security-Policy" content=")([^"]*)(">)/;

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const html = readFileSync(page, 'utf8');
  const current = META.exec(html);
  if (!current) throw new Error('the page has no Content-Security-Policy meta tag');
  const wanted = policyFor(html);
  if (process.argv.includes('--check')) {
    if (current[2] !== wanted) {
      console.error('resources/index.html: Content-Security-Policy is out of date; run scripts/page-csp.mjs');
      process.exit(1);
    }
  } else if (current[2] !== wanted) {
    writeFileSync(page, html.replace(META, `$1${wanted}$3`));
    console.log('resources/index.html: Content-Security-Policy updated');
  }
}
