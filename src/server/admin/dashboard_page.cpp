/*
 * Holds the admin dashboard as one HTML page with its styles and script inline. Once loaded, the
 * page fetches the room list and the metrics together, and again two seconds after each round
 * ends. Rates and the p99 come from the difference between two rounds, so the first round shows a
 * dash for them. The selected room's peers and the usage summary are fetched separately. Close and
 * Kick post with a bearer token kept in the tab's session storage; a 401 drops it, so the next
 * command asks again. A command then polls once more without arming a second timer.
 */
#include "server/admin/dashboard_page.hpp"

namespace vellumbra::admin {

// Everything the page shows that came from the network (room names,
// nicknames, addresses) goes in through textContent, never as markup.
const char* DashboardPage() {
    return R"html(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Vellumbra room server</title>
<style>
  :root { --bg: #14161c; --panel: #1d2029; --line: #2c3040; --text: #e6e8ef; --dim: #9096a8; --accent: #6cc4ff; --warn: #ff8a6c; }
  * { box-sizing: border-box; }
  body { margin: 0; font: 14px/1.4 system-ui, sans-serif; background: var(--bg); color: var(--text); }
  header { display: flex; align-items: baseline; gap: 16px; padding: 14px 22px; border-bottom: 1px solid var(--line); }
  header h1 { margin: 0; font-size: 18px; font-weight: 600; }
  #status { color: var(--dim); font-size: 12px; }
  #status.error { color: var(--warn); }
  main { padding: 18px 22px; display: grid; gap: 18px; }
  .totals { display: grid; grid-template-columns: repeat(4, minmax(160px, 1fr)); gap: 14px; }
  .total { background: var(--panel); border: 1px solid var(--line); border-radius: 8px; padding: 12px 14px; }
  .total .label { color: var(--dim); font-size: 12px; text-transform: uppercase; letter-spacing: .05em; }
  .total .value { font-size: 26px; font-weight: 600; margin: 2px 0 6px; }
  .total svg { width: 100%; height: 36px; display: block; }
  .total polyline { fill: none; stroke: var(--accent); stroke-width: 1.5; }
  section { background: var(--panel); border: 1px solid var(--line); border-radius: 8px; padding: 12px 14px; }
  section h2 { margin: 0 0 10px; font-size: 15px; font-weight: 600; }
  table { width: 100%; border-collapse: collapse; }
  th, td { text-align: left; padding: 6px 8px; border-bottom: 1px solid var(--line); white-space: nowrap; }
  th { color: var(--dim); font-weight: 500; cursor: pointer; user-select: none; }
  th.sorted::after { content: attr(data-arrow); color: var(--accent); }
  td.num, th.num { text-align: right; }
  tbody tr { cursor: pointer; }
  tbody tr:hover, tbody tr.selected { background: #252a37; }
  button { background: #2b3142; color: var(--text); border: 1px solid var(--line); border-radius: 5px; padding: 3px 10px; cursor: pointer; }
  button:hover { border-color: var(--warn); color: var(--warn); }
  .empty { color: var(--dim); padding: 8px; }
  .split { display: grid; grid-template-columns: 3fr 2fr; gap: 18px; }
</style>
</head>
<body>
<header><h1>Vellumbra room server</h1><span id="status">connecting&hellip;</span></header>
<main>
  <div class="totals">
    <div class="total"><div class="label">Peers</div><div class="value" id="total-peers">&ndash;</div><svg id="spark-peers" viewBox="0 0 100 36" preserveAspectRatio="none"><polyline points=""/></svg></div>
    <div class="total"><div class="label">Rooms</div><div class="value" id="room-count">&ndash;</div><svg id="spark-rooms" viewBox="0 0 100 36" preserveAspectRatio="none"><polyline points=""/></svg></div>
    <div class="total"><div class="label">Messages / s</div><div class="value" id="total-rate">&ndash;</div><svg id="spark-rate" viewBox="0 0 100 36" preserveAspectRatio="none"><polyline points=""/></svg></div>
    <div class="total"><div class="label">p99 pass time</div><div class="value" id="total-p99">&ndash;</div><svg id="spark-p99" viewBox="0 0 100 36" preserveAspectRatio="none"><polyline points=""/></svg></div>
  </div>
  <div class="split">
    <section>
      <h2>Rooms</h2>
      <table id="rooms">
        <thead><tr>
          <th data-key="name">Name</th><th class="num" data-key="peer_count">Peers</th><th class="num" data-key="master">Master</th>
          <th class="num" data-key="objects">Objects</th><th class="num" data-key="cache_bytes">Cache bytes</th><th class="num" data-key="age_seconds">Age</th><th></th>
        </tr></thead>
        <tbody></tbody>
      </table>
      <div class="empty" id="no-rooms" hidden>No rooms.</div>
    </section>
    <section>
      <h2 id="peers-title">Peers</h2>
      <table id="peers">
        <thead><tr><th>Id</th><th class="num">Number</th><th>Nickname</th><th>Address</th><th class="num">RTT</th><th></th></tr></thead>
        <tbody></tbody>
      </table>
      <div class="empty" id="no-peers">Click a room to see its peers.</div>
    </section>
  </div>
  <section id="usage" hidden>
    <h2>Usage records</h2>
    <table id="usage-joins"><thead><tr><th>Day</th><th>Room</th><th class="num">Joins</th></tr></thead><tbody></tbody></table>
    <p id="usage-modes" class="empty"></p>
  </section>
</main>
<script>
"use strict";
const POLL_MS = 2000;
const HISTORY = 60;
const state = { rooms: [], sortKey: "name", sortDir: 1, selected: null, last: null, history: { peers: [], rooms: [], rate: [], p99: [] } };

function el(tag, text, className) {
  const node = document.createElement(tag);
  if (text !== undefined) node.textContent = String(text);
  if (className) node.className = className;
  return node;
}

function parseMetrics(text) {
  const samples = new Map();
  for (const line of text.split("\n")) {
    if (!line || line.startsWith("#")) continue;
    const space = line.lastIndexOf(" ");
    samples.set(line.slice(0, space), Number(line.slice(space + 1)));
  }
  return samples;
}

function sumOf(samples, prefix) {
  let total = 0;
  for (const [key, value] of samples) if (key.startsWith(prefix + "{")) total += value;
  return total;
}

function buckets(samples, name) {
  const out = [];
  for (const [key, value] of samples) {
    const m = key.match(new RegExp("^" + name + '_bucket\\{le="([^"]+)"\\}$'));
    if (m) out.push({ le: m[1] === "+Inf" ? Infinity : Number(m[1]), count: value });
  }
  return out.sort((a, b) => a.le - b.le);
}

// The 99th percentile of the passes since the last poll, as the upper bound
// of the bucket it falls in.
function p99Since(now, before) {
  if (!before) return null;
  const total = now[now.length - 1].count - before[before.length - 1].count;
  if (total <= 0) return null;
  for (let i = 0; i < now.length; i++) {
    if (now[i].count - before[i].count >= 0.99 * total) return now[i].le;
  }
  return null;
}

function spark(id, values) {
  const line = document.querySelector("#" + id + " polyline");
  const max = Math.max(1e-9, ...values);
  const step = values.length > 1 ? 100 / (values.length - 1) : 0;
  line.setAttribute("points", values.map((v, i) => (i * step).toFixed(1) + "," + (34 - 32 * v / max).toFixed(1)).join(" "));
}

function remember(key, value) {
  const list = state.history[key];
  list.push(value);
  if (list.length > HISTORY) list.shift();
  spark("spark-" + key, list);
}

function formatSeconds(seconds) {
  if (seconds === null || !isFinite(seconds)) return seconds === Infinity ? "> 0.1 s" : "\u2013";
  return seconds < 1e-3 ? (seconds * 1e6).toFixed(0) + " \u00b5s" : (seconds * 1e3).toFixed(1) + " ms";
}

function formatAge(seconds) {
  const s = Math.floor(seconds);
  return s < 60 ? s + " s" : s < 3600 ? Math.floor(s / 60) + " min" : Math.floor(s / 3600) + " h";
}

function token() {
  let value = sessionStorage.getItem("vellumbra-admin-token");
  if (!value) {
    value = prompt("Admin token (kept for this tab only):");
    if (value) sessionStorage.setItem("vellumbra-admin-token", value);
  }
  return value;
}

async function command(path, what) {
  const bearer = token();
  if (!bearer) return;
  const answer = await fetch(path, { method: "POST", headers: { Authorization: "Bearer " + bearer } });
  const text = (await answer.text()).trim();
  if (answer.status === 401) sessionStorage.removeItem("vellumbra-admin-token");
  setStatus(what + ": " + text, !answer.ok);
  poll(true);
}

function setStatus(text, isError) {
  const status = document.getElementById("status");
  status.textContent = text;
  status.classList.toggle("error", !!isError);
}

function renderRooms() {
  const body = document.querySelector("#rooms tbody");
  const rooms = state.rooms.slice().sort((a, b) => {
    const x = a[state.sortKey], y = b[state.sortKey];
    return (x < y ? -1 : x > y ? 1 : 0) * state.sortDir;
  });
  body.replaceChildren();
  for (const room of rooms) {
    const row = document.createElement("tr");
    row.dataset.room = room.name;
    if (room.name === state.selected) row.classList.add("selected");
    row.append(el("td", room.name, "room-name"), el("td", room.peer_count, "num"), el("td", room.master, "num"),
               el("td", room.objects, "num"), el("td", room.cache_bytes, "num"), el("td", formatAge(room.age_seconds), "num"));
    const close = el("button", "Close");
    close.addEventListener("click", (event) => {
      event.stopPropagation();
      if (confirm("Close room " + room.name + "? Its peers go back to the lobby.")) {
        command("/api/rooms/" + encodeURIComponent(room.name) + "/close", "close " + room.name);
      }
    });
    const cell = el("td");
    cell.append(close);
    row.append(cell);
    row.addEventListener("click", () => { state.selected = room.name; renderRooms(); loadPeers(); });
    body.append(row);
  }
  document.getElementById("no-rooms").hidden = rooms.length > 0;
  for (const th of document.querySelectorAll("#rooms th[data-key]")) {
    th.classList.toggle("sorted", th.dataset.key === state.sortKey);
    th.dataset.arrow = state.sortDir > 0 ? " \u25b2" : " \u25bc";
  }
}

async function loadPeers() {
  const body = document.querySelector("#peers tbody");
  const empty = document.getElementById("no-peers");
  const name = state.selected;
  if (!name) return;
  document.getElementById("peers-title").textContent = "Peers of " + name;
  const answer = await fetch("/api/rooms/" + encodeURIComponent(name));
  body.replaceChildren();
  if (!answer.ok) {
    empty.textContent = "Room " + name + " is gone.";
    empty.hidden = false;
    return;
  }
  const room = await answer.json();
  for (const peer of room.peers) {
    const row = document.createElement("tr");
    row.append(el("td", peer.id), el("td", peer.number, "num"), el("td", peer.nickname), el("td", peer.address),
               el("td", peer.rtt_ms === null ? "\u2013" : peer.rtt_ms + " ms", "num"));
    const cell = el("td");
    if (!peer.inactive) {
      const kick = el("button", "Kick");
      kick.addEventListener("click", () => {
        if (confirm("Kick " + peer.nickname + "?")) command("/api/peers/" + peer.id + "/kick", "kick " + peer.nickname);
      });
      cell.append(kick);
    } else {
      cell.textContent = "inactive";
    }
    row.append(cell);
    body.append(row);
  }
  empty.hidden = room.peers.length > 0;
  empty.textContent = "No peers.";
}

async function loadUsage() {
  const answer = await fetch("/api/usage");
  if (!answer.ok) return;
  const usage = await answer.json();
  document.getElementById("usage").hidden = false;
  const body = document.querySelector("#usage-joins tbody");
  body.replaceChildren();
  for (const join of usage.joins.slice(0, 20)) {
    const row = document.createElement("tr");
    row.append(el("td", join.day), el("td", join.room), el("td", join.joins, "num"));
    body.append(row);
  }
  const modes = usage.view_modes.map((m) => "view mode " + m.view_mode + ": " + m.records).join(", ");
  const roomModes = usage.room_modes.slice(0, 5).map((m) => (m.room_modes || "(none)") + ": " + m.records).join("; ");
  document.getElementById("usage-modes").textContent =
    usage.records + " records. " + (modes || "No view-mode records.") + (roomModes ? " Room modes: " + roomModes : "");
}

let timer = null;
async function poll(once) {
  if (timer !== null && !once) return;
  try {
    const [roomsAnswer, metricsAnswer] = await Promise.all([fetch("/api/rooms"), fetch("/metrics")]);
    if (!roomsAnswer.ok || !metricsAnswer.ok) throw new Error("the server answered " + roomsAnswer.status);
    const rooms = await roomsAnswer.json();
    const samples = parseMetrics(await metricsAnswer.text());
    // The server's clock, not the page's: a page in the background or a
    // headless browser's virtual time would skew the rates.
    const now = samples.get("vellumbra_uptime_seconds");
    state.rooms = rooms.rooms;
    const messages = sumOf(samples, "vellumbra_messages_received_total") + sumOf(samples, "vellumbra_messages_sent_total");
    const passes = buckets(samples, "vellumbra_room_pass_seconds");
    const last = state.last;
    const rate = last && now > last.at ? (messages - last.messages) / (now - last.at) : null;
    const p99 = last ? p99Since(passes, last.passes) : null;
    state.last = { at: now, messages, passes };
    document.getElementById("total-peers").textContent = samples.get("vellumbra_peers_connected") ?? "\u2013";
    document.getElementById("room-count").textContent = rooms.rooms.length;
    document.getElementById("total-rate").textContent = rate === null ? "\u2013" : Math.round(rate).toLocaleString("en");
    document.getElementById("total-p99").textContent = formatSeconds(p99);
    remember("peers", samples.get("vellumbra_peers_connected") || 0);
    remember("rooms", rooms.rooms.length);
    if (rate !== null) remember("rate", rate);
    if (p99 !== null && isFinite(p99)) remember("p99", p99);
    renderRooms();
    if (state.selected) loadPeers();
    loadUsage();
    setStatus("updated " + new Date().toLocaleTimeString("en-GB") + ", " + rooms.connections + " connections, " + rooms.lobby_members + " in the lobby");
  } catch (error) {
    setStatus("cannot reach the server: " + error.message, true);
  }
  if (!once) timer = setTimeout(() => { timer = null; poll(); }, POLL_MS);
}

for (const th of document.querySelectorAll("#rooms th[data-key]")) {
  th.addEventListener("click", () => {
    state.sortDir = state.sortKey === th.dataset.key ? -state.sortDir : 1;
    state.sortKey = th.dataset.key;
    renderRooms();
  });
}
// "#room=NAME" opens with that room's peers shown, so a room can be linked.
if (location.hash.startsWith("#room=")) state.selected = decodeURIComponent(location.hash.slice(6));
poll();
</script>
</body>
</html>
)html";
}

}  // namespace vellumbra::admin
