#!/usr/bin/env bash
# Installs the locked MCP SDK (the helper's own package files) into a work
# folder and runs the SDK client against zizarer-mcp and agent_host over a
# scanned folder of its own. Exit 77 (skipped) when npm or node is missing or
# the packages cannot be fetched.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
sdk=$(cd "$here/../../../../ZizarerMCP/tests/sdk" && pwd)
helper=$1 agenthost=$2 work=$3
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  echo "skipped: node and npm are not installed (scripts/setup-deps installs them)"
  exit 77
fi
mkdir -p "$work"
cp "$sdk/package.json" "$sdk/package-lock.json" "$here/host-client.mjs" "$work/"
cd "$work"
if ! cmp -s package-lock.json node_modules/.package-lock.json 2>/dev/null; then
  if ! npm ci --prefer-offline --no-audit --no-fund --loglevel=error >npm.log 2>&1; then
    echo "skipped: npm ci could not install @modelcontextprotocol/sdk (no network and no cached copy):"
    tail -5 npm.log
    exit 77
  fi
fi
folder=$(mktemp -d /tmp/zzsdkhost.XXXXXX)
trap 'rm -rf "$folder"' EXIT
mkdir -p "$folder"/{home,data,config,run,disk/old}
chmod 700 "$folder/run"
for name in report-2024.pdf "Quarterly Report.pdf" old/report-draft.pdf report.txt notes.pdf; do
  printf 'contents of %s\n' "$name" >"$folder/disk/$name"
done
node host-client.mjs "$helper" "$agenthost" "$folder"
