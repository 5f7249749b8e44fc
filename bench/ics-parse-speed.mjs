#!/usr/bin/env node
// Reads an iCalendar file with ical.js the way bench_ics_parser has the companion read it, and prints
// MB/s the same way, so the two can stand side by side (bench/ics-speed.sh runs both). The work
// matches ours: parse the whole text, take summary, start, end and location of every VEVENT, and
// expand each repeating one with ical.js's own iterator from a day before `now` to a year after it,
// a moved instance (RECURRENCE-ID) standing in for the one it replaces; cancelled ones give nothing.
//
//   node bench/ics-parse-speed.mjs FEED.ics [--now 2025-10-15T10:30:00Z] [--runs 5]
//
// ical.js comes from npm, installed on first use into $BK_NPM_DIR (default build/bench/npm under the
// source tree, which git ignores), never into the sources.
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const ICALJS_VERSION = '2.2.1';
const DAY = 24 * 60 * 60 * 1000;

function usage(message) {
  console.error(`${message}\nusage: node ics-parse-speed.mjs FEED.ics [--now ISO-TIME] [--runs N]`);
  process.exit(2);
}

function parseArgs(argv) {
  const args = { feed: null, now: '2025-10-15T10:30:00Z', runs: 5 };
  for (let i = 0; i < argv.length; ++i) {
    if (argv[i] === '--now') args.now = argv[++i];
    else if (argv[i] === '--runs') args.runs = Number(argv[++i]);
    else if (!args.feed) args.feed = argv[i];
    else usage(`unexpected argument ${argv[i]}`);
  }
  if (!args.feed) usage('no feed given');
  if (!Number.isInteger(args.runs) || args.runs < 1) usage('--runs needs a whole number above 0');
  if (Number.isNaN(Date.parse(args.now))) usage(`--now ${args.now} is not a time`);
  return args;
}

async function loadIcalJs() {
  const here = path.dirname(fileURLToPath(import.meta.url));
  const dir = process.env.BK_NPM_DIR ?? path.join(here, '..', 'build', 'bench', 'npm');
  const pkg = path.join(dir, 'node_modules', 'ical.js', 'package.json');
  const installed = existsSync(pkg) ? JSON.parse(readFileSync(pkg, 'utf8')).version : null;
  if (installed !== ICALJS_VERSION) {
    console.error(`installing ical.js ${ICALJS_VERSION} into ${dir}`);
    // npm's own report goes to standard error: standard output carries only the figures.
    execFileSync('npm', ['install', '--prefix', dir, '--no-audit', '--no-fund', '--no-save',
      `ical.js@${ICALJS_VERSION}`], { stdio: ['ignore', process.stderr, process.stderr] });
  }
  const mod = await import(pathToFileURL(path.join(dir, 'node_modules', 'ical.js', 'dist', 'ical.js')).href);
  return mod.default;
}

// One reading of the feed: the events as the companion would show them.
function readEvents(ICAL, text, nowMs) {
  const jcal = ICAL.parse(text);
  const calendars = (Array.isArray(jcal[0]) ? jcal : [jcal]).map((c) => new ICAL.Component(c));
  const windowStart = nowMs - DAY;
  // "A year" as our parser takes it: 366 days, so that a leap year is whole.
  const windowEnd = nowMs + 366 * DAY;
  const events = [];
  const take = (item, start, end) => {
    events.push({ summary: item.summary, start: start.toJSDate().getTime(), end: end.toJSDate().getTime(),
      location: item.location });
  };
  for (const calendar of calendars) {
    for (const zone of calendar.getAllSubcomponents('vtimezone')) ICAL.TimezoneService.register(zone);
    const vevents = calendar.getAllSubcomponents('vevent');
    // Hand each series its own moved instances: left to itself, ical.js relates every RECURRENCE-ID
    // block of the calendar to every event it builds, whatever its UID, which is both wrong and
    // quadratic in the feed's size.
    const exceptions = new Map();
    for (const vevent of vevents) {
      if (!vevent.hasProperty('recurrence-id')) continue;
      const uid = vevent.getFirstPropertyValue('uid');
      if (!exceptions.has(uid)) exceptions.set(uid, []);
      exceptions.get(uid).push(vevent);
    }
    for (const vevent of vevents) {
      if (vevent.hasProperty('recurrence-id')) continue;
      const event = new ICAL.Event(vevent, {
        exceptions: exceptions.get(vevent.getFirstPropertyValue('uid')) ?? [],
        strictExceptions: true,
      });
      if (!event.isRecurring()) {
        if (vevent.getFirstPropertyValue('status') !== 'CANCELLED' && event.summary && event.startDate)
          take(event, event.startDate, event.endDate);
        continue;
      }
      const iterator = event.iterator();
      for (let next = iterator.next(); next; next = iterator.next()) {
        const at = next.toJSDate().getTime();
        if (at > windowEnd) break;
        if (at < windowStart) continue;
        const details = event.getOccurrenceDetails(next);
        if (details.item.component.getFirstPropertyValue('status') === 'CANCELLED') continue;
        take(details.item, details.startDate, details.endDate);
      }
    }
  }
  return events;
}

const args = parseArgs(process.argv.slice(2));
const ICAL = await loadIcalJs();
const text = readFileSync(args.feed, 'utf8');
const megabytes = Buffer.byteLength(text, 'utf8') / 1e6;
const nowMs = Date.parse(args.now);

const rates = [];
let count = 0;
for (let run = 0; run < args.runs; ++run) {
  const started = process.hrtime.bigint();
  count = readEvents(ICAL, text, nowMs).length;
  const seconds = Number(process.hrtime.bigint() - started) / 1e9;
  rates.push(megabytes / seconds);
}
rates.sort((a, b) => a - b);
const median = rates.length % 2 ? rates[(rates.length - 1) / 2]
  : (rates[rates.length / 2 - 1] + rates[rates.length / 2]) / 2;
console.log(`ical.js ${ICALJS_VERSION}: ${count} events from ${megabytes.toFixed(1)} MB; ` +
  `best ${rates[rates.length - 1].toFixed(2)} MB/s, median ${median.toFixed(2)} MB/s over ${args.runs} runs`);
