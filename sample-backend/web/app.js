"use strict";

const POLL_MS = 1000;
const STATUS_TEXT = {
  capturing: "Capturing",
  setup: "Setting up permissions",
  away: "Away",
  paused: "Capture paused",
  waiting: "Waiting for capture",
};

const $ = (id) => document.getElementById(id);

function hue(text) {
  let h = 0;
  for (const c of text) h = (h * 31 + c.codePointAt(0)) % 360;
  return h;
}

function colorFor(entry) {
  if (entry.kind === "away") return "var(--idle)";
  if (entry.kind === "setup") return "var(--warn)";
  return `hsl(${hue(entry.app || "?")} 62% 52%)`;
}

function duration(seconds) {
  const s = Math.max(0, Math.floor(seconds));
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  if (h > 0) return `${h}h ${String(m).padStart(2, "0")}m`;
  if (m > 0) return `${m}m ${String(s % 60).padStart(2, "0")}s`;
  return `${s}s`;
}

function clock(unixSeconds) {
  return new Date(unixSeconds * 1000).toLocaleTimeString([], { hour: "2-digit", minute: "2-digit" });
}

function element(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

function renderStatus(status) {
  $("status").className = `pill pill-${status}`;
  $("status-text").textContent = STATUS_TEXT[status] || status;
}

function renderNow(state) {
  const running = state.timeline[0];
  const current = state.current || {};
  const app = running ? running.app : current.app;
  $("now-app").textContent = app || "Waiting for the first snapshot…";
  $("now-title").textContent = running ? running.title : current.title || "";
  $("now-detail").textContent = running ? running.detail : "";
  $("now-duration").textContent = running ? `for ${duration(running.duration)}` : "–";
  const badge = $("now-badge");
  badge.textContent = (app || "?").trim().charAt(0).toUpperCase() || "?";
  badge.style.background = running ? colorFor(running) : "var(--idle)";

  const chips = $("now-chips");
  chips.replaceChildren();
  const add = (text, warn) => chips.appendChild(element("span", warn ? "chip chip-warn" : "chip", text));
  if (current.title_source) add(`title from ${current.title_source}`);
  if (current.focused_role) add(current.focused_role);
  if (current.confidence) add(`confidence ${Math.round(current.confidence * 100)}%`);
  if (current.secure_excluded) add("secure field hidden", true);
  if (current.ax_trusted === false && current.sequence) add("accessibility off", true);
}

function renderTotals(state) {
  const list = $("totals");
  list.replaceChildren();
  const top = state.totals.slice(0, 6);
  const most = top.length ? top[0].seconds : 1;
  for (const item of top) {
    const li = element("li");
    const row = element("div", "row");
    row.append(element("span", "app", item.app || "Unknown"), element("span", "time", duration(item.seconds)));
    const track = element("div", "track");
    const fill = element("div", "fill");
    fill.style.width = `${Math.max(3, (item.seconds / most) * 100)}%`;
    fill.style.background = colorFor({ kind: "app", app: item.app });
    track.appendChild(fill);
    li.append(row, track);
    list.appendChild(li);
  }
  $("totals-empty").hidden = top.length > 0;
}

function renderTimeline(state) {
  const list = $("timeline");
  list.replaceChildren();
  for (const entry of state.timeline) {
    const li = element("li", entry.ended_at === null ? "running" : "");
    const mark = element("span", "mark");
    mark.style.background = colorFor(entry);
    const what = element("div", "what");
    what.append(element("strong", "", entry.app || "Unknown"), element("span", "", entry.title || entry.detail || ""));
    li.append(element("span", "clock", clock(entry.started_at)), mark, what,
              element("span", "length", duration(entry.duration)));
    list.appendChild(li);
  }
  $("timeline-empty").hidden = state.timeline.length > 0;
}

function renderFooter(state) {
  const b = state.backend || {};
  const parts = [];
  if (b.version) parts.push(`version ${b.version}`);
  if (b.build_id) parts.push(`backend ${b.build_id}`);
  if (state.current && state.current.sequence) parts.push(`snapshot #${state.current.sequence}`);
  $("footer").textContent = parts.join(" · ");
}

async function refresh() {
  try {
    const response = await fetch("/api/state", { cache: "no-store" });
    const state = await response.json();
    renderStatus(state.status);
    renderNow(state);
    renderTotals(state);
    renderTimeline(state);
    renderFooter(state);
  } catch (error) {
    renderStatus("paused");
  } finally {
    setTimeout(refresh, POLL_MS);
  }
}

function closeApp() {
  if (!window.confirm("Close TockWise? Time tracking stops until you open it again.")) return;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tockwiseApp;
  if (handler) {
    handler.postMessage("close-confirmed");
  } else {
    $("status-text").textContent = "Close from the TockWise window";
  }
}

$("close").addEventListener("click", closeApp);
refresh();
