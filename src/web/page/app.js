// The web console's page. Every text from the run (log lines, titles, plan names) is put
// into the page as text, never as markup.
'use strict';

const MAX_LINES = 5000;
let csrf = '';
let source = null;
let workListVersion = -1;

const $ = (id) => document.getElementById(id);

function element(tag, text, className) {
  const e = document.createElement(tag);
  if (text !== undefined) e.textContent = text;
  if (className) e.className = className;
  return e;
}

function showMessage(text) {
  const box = $('message');
  box.textContent = text;
  box.hidden = !text;
}

async function post(path, body) {
  const response = await fetch(path, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', 'X-CSRF-Token': csrf },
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
      label.append(box, ' ', plan.name);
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
  $('caption').textContent = s.caption;
  document.title = s.caption + ' - 网页控制台';
  const plans = JSON.stringify(s.plans);
  // Redrawn only when something changed, so a box being clicked is not replaced.
  if (plans !== lastPlans) { lastPlans = plans; renderPlans(s.plans); }
  for (const name of ['start', 'stop', 'list', 'article']) $('btn-' + name).disabled = !s.buttons[name];
  $('pausetimer').checked = s.paused;
  $('st-plan').textContent = s.currentPlanName || s.currentPlan || '—';
  $('st-stage').textContent = s.stage;
  $('st-idle').textContent = s.idle + ' 秒';
  $('st-watchdog').textContent = s.watchdog + ' 秒' + (s.watchdogLeft >= 0 ? '（' + s.watchdogLeft + ' 秒后放弃请求）' : '');
  $('st-published').textContent = s.publishedToday + ' 篇';
  $('st-network').textContent = s.network;
  $('progress').value = s.progress;
  if (s.workList !== workListVersion) { workListVersion = s.workList; loadWorkList(); }
}

function yesNo(cell, on, blue) {
  cell.textContent = on ? 'Yes' : 'No';
  if (on && blue) cell.className = 'yes-blue';
}

async function loadWorkList() {
  const response = await fetch('/api/worklist');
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
    tr.appendChild(element('td', row.title, 'title'));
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
  let note = name ? '方案：' + name + '，待处理文章 ' + list.total + ' 篇' : '全部方案的待处理文章 ' + list.total + ' 篇';
  if (list.total > list.rows.length) note += '（显示前 ' + list.rows.length + ' 篇）';
  $('worklist-note').textContent = note;
}

function connect() {
  if (source) source.close();
  source = new EventSource('/api/events');
  source.addEventListener('open', () => { $('connection').textContent = '已连接'; $('connection').className = 'connection live'; });
  source.addEventListener('error', () => {
    $('connection').textContent = '连接中断，正在重试……';
    $('connection').className = 'connection';
    if (source.readyState === EventSource.CLOSED) setTimeout(checkSession, 2000);
  });
  source.addEventListener('reset', () => { for (let i = 0; i < 5; ++i) $('pane-' + i).replaceChildren(); });
  source.addEventListener('log', (e) => addLines(JSON.parse(e.data)));
  source.addEventListener('state', (e) => renderState(JSON.parse(e.data)));
  source.addEventListener('message', (e) => showMessage(JSON.parse(e.data).text));
}

function showConsole(info) {
  csrf = info.csrf;
  $('login').hidden = true;
  $('console').hidden = false;
  $('logout').hidden = !info.password;
  connect();
}

async function checkSession() {
  const response = await fetch('/api/session');
  const info = await response.json().catch(() => ({}));
  if (response.ok) { showConsole(info); return; }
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
      method: 'POST', headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ password: $('password').value }),
    });
    const info = await response.json().catch(() => ({}));
    $('password').value = '';
    if (response.ok) { $('login-error').textContent = ''; showConsole(info); }
    else $('login-error').textContent = info.error || '登录失败';
  });
  $('logout').addEventListener('click', async () => { await post('/api/logout'); if (source) source.close(); location.reload(); });
  checkSession();
}

document.addEventListener('DOMContentLoaded', setUp);
