// The web console's page. Every text from the run (log lines, titles, plan names) is put
// into the page as text, never as markup, and with its direction overrides made visible.
'use strict';

const MAX_LINES = 5000;
// The session's secret lives in this tab's session storage, which only this origin (its
// scheme, host and port) can read, and goes with each request as a header. The browser
// never sends it on its own, to this port or another.
const SESSION_KEY = 'mossgrove.session';
const SESSION_HEADER = 'X-Mossgrove-Session';
let source = null;
let retryTimer = 0;
let workListVersion = -1;

const $ = (id) => document.getElementById(id);

// A harvested "abc\u202Egpj.exe" must not show as "abcexe.jpg": the embedding, override
// and isolate controls are shown as their code points instead of taking effect.
const BIDI_CONTROLS = /[\u202A-\u202E\u2066-\u2069]/g;
function plain(text) {
  return String(text ?? '').replace(BIDI_CONTROLS, (c) => '[U+' + c.charCodeAt(0).toString(16).toUpperCase() + ']');
}

function element(tag, text, className) {
  const e = document.createElement(tag);
  if (text !== undefined) e.textContent = plain(text);
  if (className) e.className = className;
  return e;
}

function showMessage(text) {
  const box = $('message');
  box.textContent = plain(text);
  box.hidden = !text;
}

function session() {
  return sessionStorage.getItem(SESSION_KEY) || '';
}

function withSession(headers) {
  const h = Object.assign({}, headers);
  const s = session();
  if (s) h[SESSION_HEADER] = s;
  return h;
}

function get(path) {
  return fetch(path, { headers: withSession({}), credentials: 'omit' });
}

async function post(path, body) {
  const response = await fetch(path, {
    method: 'POST',
    headers: withSession({ 'Content-Type': 'application/json' }),
    credentials: 'omit',
    body: JSON.stringify(body || {}),
  });
  let data = {};
  try { data = await response.json(); } catch (e) { /* no body */ }
  if (response.status === 401) checkSession();
  return { ok: response.ok, status: response.status, data };
}

// The panes keep their last lines as the window does: beyond the limit the oldest lines
// go, then any blank lines that lead the pane.
function trimPane(pane) {
  if (pane.childElementCount <= MAX_LINES) return;
  while (pane.childElementCount > MAX_LINES) pane.firstElementChild.remove();
  while (pane.firstElementChild && pane.firstElementChild.textContent.trim() === '') pane.firstElementChild.remove();
}

function addLines(lines) {
  const touched = new Set();
  for (const line of lines) {
    const pane = $('pane-' + line.p);
    if (!pane) continue;
    if (line.x) { pane.replaceChildren(); continue; }
    if (!touched.has(pane)) {
      pane.dataset.follow = pane.scrollTop + pane.clientHeight >= pane.scrollHeight - 4 ? '1' : '';
      touched.add(pane);
    }
    trimPane(pane);
    const div = element('div', line.t, 'line');
    if (/^#[0-9a-f]{6}$/.test(line.c)) div.style.color = line.c;
    pane.appendChild(div);
  }
  for (const pane of touched) {
    if (pane.dataset.follow) pane.scrollTop = pane.scrollHeight;
  }
}

function renderPlans(groups) {
  const box = $('plans');
  box.replaceChildren();
  for (const group of groups) {
    const g = element('div', undefined, 'group');
    g.appendChild(element('span', group.name));
    const list = element('ul');
    for (const plan of group.plans) {
      const item = element('li', undefined, plan.current ? 'current' : '');
      const label = element('label');
      const box = document.createElement('input');
      box.type = 'checkbox';
      box.checked = plan.checked;
      box.dataset.plan = plan.id;
      box.addEventListener('change', () => tickPlan(box));
      label.append(box, ' ', plain(plan.name));
      item.appendChild(label);
      list.appendChild(item);
    }
    g.appendChild(list);
    box.appendChild(g);
  }
}

async function tickPlan(box) {
  const result = await post('/api/plan', { id: box.dataset.plan, checked: box.checked });
  if (!result.ok) {
    box.checked = false;
    showMessage(result.data.error || '操作被拒绝');
  }
}

let lastPlans = '';
function renderState(s) {
  $('caption').textContent = plain(s.caption);
  document.title = plain(s.caption) + ' - 网页控制台';
  const plans = JSON.stringify(s.plans);
  // Redrawn only when something changed, so a box being clicked is not replaced.
  if (plans !== lastPlans) { lastPlans = plans; renderPlans(s.plans); }
  for (const name of ['start', 'stop', 'list', 'article']) $('btn-' + name).disabled = !s.buttons[name];
  $('pausetimer').checked = s.paused;
  $('st-plan').textContent = plain(s.currentPlanName || s.currentPlan || '—');
  $('st-stage').textContent = s.stage;
  $('st-idle').textContent = s.idle + ' 秒';
  $('st-watchdog').textContent = s.watchdog + ' 秒' + (s.watchdogLeft >= 0 ? '（' + s.watchdogLeft + ' 秒后放弃请求）' : '');
  $('st-published').textContent = s.publishedToday + ' 篇';
  $('st-network').textContent = plain(s.network);
  $('progress').value = s.progress;
  if (s.workList !== workListVersion) { workListVersion = s.workList; loadWorkList(); }
}

function yesNo(cell, on, blue) {
  cell.textContent = on ? 'Yes' : 'No';
  if (on && blue) cell.className = 'yes-blue';
}

async function loadWorkList() {
  const response = await get('/api/worklist');
  if (!response.ok) {
    $('worklist-note').textContent = '文章列表读取失败（HTTP ' + response.status + '）';
    return;
  }
  const list = await response.json();
  const body = $('worklist').tBodies[0];
  body.replaceChildren();
  list.rows.forEach((row, i) => {
    const tr = document.createElement('tr');
    tr.appendChild(element('td', String(i + 1)));
    // A long title is cut short in its cell; the whole of it shows on hover.
    const title = element('td', row.title, 'title');
    title.title = plain(row.title);
    tr.appendChild(title);
    yesNo(tr.insertCell(), row.posted, true);
    yesNo(tr.insertCell(), row.sensitive, true);
    tr.appendChild(element('td', String(row.error)));
    yesNo(tr.insertCell(), row.processed, false);
    const cell = tr.insertCell();
    if (/^https?:\/\//i.test(row.link)) {
      const a = element('a', '打开');
      a.href = row.link;
      a.target = '_blank';
      a.rel = 'noopener noreferrer';
      a.title = '点击按钮打开该文章网页';
      cell.appendChild(a);
    }
    body.appendChild(tr);
  });
  const name = list.planName || list.plan;
  let note = name ? '方案：' + plain(name) + '，待处理文章 ' + list.total + ' 篇' : '全部方案的待处理文章 ' + list.total + ' 篇';
  if (list.total > list.rows.length) note += '（显示前 ' + list.rows.length + ' 篇）';
  $('worklist-note').textContent = note;
}

function connectionLost() {
  $('connection').textContent = '连接中断，正在重试……';
  $('connection').className = 'connection';
}

// The event stream cannot carry the header, so it opens with a ticket the session asks
// for: good once, for a short while. Every reconnection takes a new one.
async function connect() {
  clearTimeout(retryTimer);
  if (source) { source.close(); source = null; }
  let response;
  try { response = await get('/api/ticket'); } catch (e) { response = null; }
  if (!response || !response.ok) {
    connectionLost();
    if (response && response.status === 401) { checkSession(); return; }
    retryTimer = setTimeout(connect, 2000);
    return;
  }
  const { ticket } = await response.json();
  source = new EventSource('/api/events?ticket=' + encodeURIComponent(ticket));
  source.addEventListener('open', () => { $('connection').textContent = '已连接'; $('connection').className = 'connection live'; });
  source.addEventListener('error', () => {
    connectionLost();
    source.close();
    source = null;
    retryTimer = setTimeout(connect, 2000);
  });
  source.addEventListener('reset', () => { for (let i = 0; i < 5; ++i) $('pane-' + i).replaceChildren(); });
  source.addEventListener('log', (e) => addLines(JSON.parse(e.data)));
  source.addEventListener('state', (e) => renderState(JSON.parse(e.data)));
  source.addEventListener('message', (e) => showMessage(JSON.parse(e.data).text));
}

function showConsole(info) {
  if (info.session) sessionStorage.setItem(SESSION_KEY, info.session);
  $('login').hidden = true;
  $('console').hidden = false;
  $('logout').hidden = !info.password;
  connect();
}

async function checkSession() {
  clearTimeout(retryTimer);
  const response = await get('/api/session');
  const info = await response.json().catch(() => ({}));
  if (response.ok) { showConsole(info); return; }
  sessionStorage.removeItem(SESSION_KEY);
  if (source) { source.close(); source = null; }
  $('console').hidden = true;
  $('login').hidden = !info.login;
  if (!info.login) showMessage(info.error || '无法连接网页控制台');
}

function setUp() {
  for (const button of document.querySelectorAll('[data-button]')) {
    button.addEventListener('click', async () => {
      const result = await post('/api/button/' + button.dataset.button);
      if (!result.ok) showMessage(result.data.error || '操作被拒绝');
      else showMessage('');
    });
  }
  $('pausetimer').addEventListener('change', (e) => post('/api/pausetimer', { on: e.target.checked }));
  for (const tab of document.querySelectorAll('[data-tab]')) {
    tab.addEventListener('click', () => {
      for (const t of document.querySelectorAll('[data-tab]')) t.classList.toggle('active', t === tab);
      for (let i = 0; i < 5; ++i) $('pane-' + i).hidden = String(i) !== tab.dataset.tab;
    });
  }
  $('login-form').addEventListener('submit', async (e) => {
    e.preventDefault();
    $('login-error').textContent = '正在登录……';
    const response = await fetch('/api/login', {
      method: 'POST', headers: { 'Content-Type': 'application/json' }, credentials: 'omit',
      body: JSON.stringify({ password: $('password').value }),
    });
    const info = await response.json().catch(() => ({}));
    $('password').value = '';
    if (response.ok) { $('login-error').textContent = ''; showConsole(info); }
    else $('login-error').textContent = info.error || '登录失败';
  });
  $('logout').addEventListener('click', async () => {
    await post('/api/logout');
    sessionStorage.removeItem(SESSION_KEY);
    if (source) source.close();
    location.reload();
  });
  checkSession();
}

document.addEventListener('DOMContentLoaded', setUp);
