#!/usr/bin/env bash
# Runs the dashboard page tests in headless Chromium. Exits non-zero when any test fails.
set -euo pipefail
cd "$(dirname "$0")"
if [ ! -d node_modules/playwright-core ]; then
  npm ci --no-audit --no-fund --silent
fi
node ../../scripts/page-csp.mjs --check
node --test ./*.test.mjs
