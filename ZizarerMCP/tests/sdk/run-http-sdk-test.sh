#!/usr/bin/env bash
# Installs the locked MCP SDK into a work folder of its own (npm ci, from the
# npm cache when it can) and signs the SDK client in over loopback HTTP
# against agent_devhost --http. Exit 77 (skipped) when npm or node is missing
# or the packages cannot be fetched.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
devhost=$1 work=$2
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  echo "skipped: node and npm are not installed (scripts/setup-deps installs them)"
  exit 77
fi
mkdir -p "$work"
cp "$here/package.json" "$here/package-lock.json" "$here/http-client.mjs" "$work/"
cd "$work"
if ! cmp -s package-lock.json node_modules/.package-lock.json 2>/dev/null; then
  if ! npm ci --prefer-offline --no-audit --no-fund --loglevel=error >npm.log 2>&1; then
    echo "skipped: npm ci could not install @modelcontextprotocol/sdk (no network and no cached copy):"
    tail -5 npm.log
    exit 77
  fi
fi
node http-client.mjs "$devhost"
