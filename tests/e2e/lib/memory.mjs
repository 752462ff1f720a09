// The program's processes and what their memory holds, read from /proc:
//
//   const pid = programPid(app)                         // the tarnwick_automation process
//   engineProcesses(pid)                                // [{ pid, name }] the web engine's helpers
//   const marker = secretMarker('stored value')         // a random text the test plants
//   countInMemory(pid, [marker, ...])                   // copies of each in its writable mappings
//
// A marker is kept here only with every byte inverted, so this process (and WebDriver, when a page
// script reveals it) never carries the plain bytes that the scan looks for.

import { randomBytes, randomInt } from 'node:crypto';
import { closeSync, openSync, readdirSync, readFileSync, readlinkSync, readSync } from 'node:fs';
import { basename } from 'node:path';

import { appBinary } from './harness.mjs';

function parentOf(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  return Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
}

function liveProcesses() {
  const out = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      out.push({ pid: Number(entry), parent: parentOf(entry), name: readFileSync(`/proc/${entry}/comm`, 'utf8').trim() });
    } catch {
      // ended while we looked
    }
  }
  return out;
}

function descendantsOf(root) {
  const all = liveProcesses();
  const found = [];
  let frontier = [root];
  while (frontier.length > 0) {
    const next = all.filter((p) => frontier.includes(p.parent));
    found.push(...next);
    frontier = next.map((p) => p.pid);
  }
  return found;
}

/** The program the driver started for this app's session. */
export function programPid(app) {
  const binary = basename(appBinary());
  const programs = descendantsOf(app.driver.pid).filter((p) => {
    try {
      return basename(readlinkSync(`/proc/${p.pid}/exe`)) === binary;
    } catch {
      return false;
    }
  });
  if (programs.length !== 1) throw new Error(`expected one ${binary} under the driver, found ${programs.length}`);
  return programs[0].pid;
}

/** The web engine's processes that the program started (web content, network). */
export function engineProcesses(pid) {
  return descendantsOf(pid).filter((p) => /^WebKit/.test(p.name));
}

/** One line of /proc/PID/limits, e.g. "Max core file size": [soft, hard]. */
export function limitOf(pid, name) {
  const line = readFileSync(`/proc/${pid}/limits`, 'utf8')
    .split('\n')
    .find((l) => l.startsWith(name));
  if (!line) throw new Error(`no limit ${name} for ${pid}`);
  return line.slice(name.length).trim().split(/\s+/).slice(0, 2);
}

const invert = (buffer) => Buffer.from(buffer.map((b) => ~b & 0xff));

/**
 * A secret to plant: `text` is what a page script or a keyboard receives (see reveal()); `forms`
 * are the byte strings to look for, inverted. A number is looked for as its JSON digits and as
 * its eight bytes in memory.
 */
export function secretMarker(name, { kind = 'string' } = {}) {
  if (kind === 'string') {
    // Letters and digits only: typed by xdotool, written by JSON as they are. Longer than a string
    // keeps inside itself, so it travels through heap buffers as real texts do.
    const text = randomBytes(24).toString('base64').replace(/[+/=]/g, '').slice(0, 28);
    return { name, kind, hidden: invert(Buffer.from(text)), forms: [invert(Buffer.from(text))] };
  }
  const bytes = Buffer.alloc(8);
  let text;
  if (kind === 'integer') {
    // Sixteen digits, exact as a JavaScript number: 2^52 and up, below 2^53.
    const value = 2n ** 52n + BigInt(`0x${randomBytes(7).toString('hex')}`) % 2n ** 52n;
    bytes.writeBigInt64LE(value);
    text = value.toString();
  } else {
    // Fourteen significant digits, the last not a zero: the page and the native writer both write
    // it back as these digits.
    text = `${randomInt(100_000, 1_000_000)}.${String(randomInt(1e7)).padStart(7, '0')}${randomInt(1, 10)}`;
    bytes.writeDoubleLE(Number(text));
    if (String(Number(text)) !== text) throw new Error(`${text} does not read back as itself`);
  }
  return { name, kind, hidden: invert(Buffer.from(text)), forms: [invert(Buffer.from(text)), invert(bytes)] };
}

/** The plain text of a marker, for a keyboard or a page script; use it at once and drop it. */
export function reveal(marker) {
  return invert(marker.hidden).toString('latin1');
}

/** The marker's text inverted, as a page script's argument: the script inverts it back itself. */
export function hiddenText(marker) {
  return [...marker.hidden].map((b) => b.toString(16).padStart(2, '0')).join('');
}

/** A page-script function body's prelude: reveal(hex) gives the plain text of a hiddenText(). */
export const REVEAL_IN_PAGE = `const reveal = (hex) => hex.match(/../g).map((h) => String.fromCharCode(~parseInt(h, 16) & 255)).join('');`;

// The readable, writable mappings of the process that hold any page in memory, as the address
// ranges to read: a mapping of the engine reserves tens of gigabytes and touches a few pages, and
// reading the untouched rest would take minutes and stall the program, so a large mapping is read
// only where its pages are present (the page map says so).
function writableRanges(pid) {
  const mappings = [];
  for (const line of readFileSync(`/proc/${pid}/smaps`, 'utf8').split('\n')) {
    const head = line.match(/^([0-9a-f]+)-([0-9a-f]+) (\S+) \S+ \S+ \S+\s*(.*)$/);
    if (head) {
      mappings.push({ start: parseInt(head[1], 16), end: parseInt(head[2], 16), mapping: `${head[1]}-${head[2]}`, perms: head[3], what: head[4] || '[anonymous]', rss: 0 });
      continue;
    }
    const rss = line.match(/^Rss:\s+(\d+) kB/);
    if (rss && mappings.length > 0) mappings[mappings.length - 1].rss = Number(rss[1]);
  }
  const page = 4096;
  const ranges = [];
  const pagemap = openSync(`/proc/${pid}/pagemap`, 'r');
  try {
    for (const m of mappings) {
      if (!m.perms.startsWith('rw') || m.rss === 0) continue;
      if (m.end - m.start <= 64 << 20) {
        ranges.push(m);
        continue;
      }
      const entries = Buffer.alloc(((m.end - m.start) / page) * 8);
      readSync(pagemap, entries, 0, entries.length, (m.start / page) * 8);
      let runStart = -1;
      for (let i = 0; i <= entries.length / 8; i++) {
        // Bit 63: present in memory; bit 62: swapped out.
        const present = i < entries.length / 8 && (entries.readUInt32LE(i * 8 + 4) & 0xc0000000) !== 0;
        if (present && runStart < 0) runStart = i;
        if (!present && runStart >= 0) {
          ranges.push({ ...m, start: m.start + runStart * page, end: m.start + i * page });
          runStart = -1;
        }
      }
    }
  } finally {
    closeSync(pagemap);
  }
  return ranges;
}

// Copies of `needle` in `haystack` that start before `limit`.
function occurrences(haystack, needle, limit) {
  let count = 0;
  for (let at = haystack.indexOf(needle); at !== -1 && at < limit; at = haystack.indexOf(needle, at + 1)) count++;
  return count;
}

/**
 * Copies of each marker (every form counted) in every readable and writable mapping of the process
 * (heap, stacks, anonymous maps, shared memory, the data of every library): { name: count }, and
 * with `where`, the mappings that hold them.
 */
export function countInMemory(pid, markers, { where = false } = {}) {
  const counts = Object.fromEntries(markers.map((m) => [m.name, 0]));
  const places = {};
  const needles = markers.flatMap((m) => m.forms.map((f) => ({ name: m.name, bytes: invert(f) })));
  const longest = Math.max(...needles.map((n) => n.bytes.length));
  const chunk = Buffer.alloc(16 << 20);
  const fd = openSync(`/proc/${pid}/mem`, 'r');
  try {
    for (const range of writableRanges(pid)) {
      for (let at = range.start; at < range.end; ) {
        const size = Math.min(chunk.length, range.end - at);
        let got;
        try {
          got = readSync(fd, chunk, 0, size, at);
        } catch {
          break; // a guard page or a mapping that went away
        }
        if (got <= 0) break;
        const view = chunk.subarray(0, got);
        // The next read starts a needle's length less one before this one's end, so that a copy
        // across the two is seen; this read counts only the copies that start before that.
        const more = got === size && at + got < range.end;
        const step = more ? got - (longest - 1) : got;
        for (const needle of needles) {
          const found = occurrences(view, needle.bytes, step);
          if (found === 0) continue;
          counts[needle.name] += found;
          places[needle.name] = [...new Set([...(places[needle.name] ?? []), `${range.what} ${range.mapping} (${range.perms}, ${range.rss} KiB in memory)`])];
        }
        at += step;
      }
    }
  } finally {
    closeSync(fd);
  }
  for (const needle of needles) needle.bytes.fill(0);
  return where ? { counts, places } : counts;
}
