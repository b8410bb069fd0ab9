// console.js -- the web console's page: the state from the event stream, changes sent to the API.
'use strict';

const CHANNELS = 72;
const SLOTS = 4;
const MAPPED = 64;          // channels 65..72 reach no device
const LOG_LINES_SHOWN = 500;
const SLOT_STATES = ['off or failed', 'starting', 'ready, 48 V master off', 'ready, 48 V master on'];

const $ = (id) => document.getElementById(id);
const db = (gain) => gain * 2 - 6;
const channels = [];        // per channel: its elements
const slots = [];           // per slot: its elements
let mappingLines = null;    // collected while a mapping dump goes by

function notice(text) {
  $('notice').textContent = text;
}

// A POST to the API; a refusal is shown with the server's reason and rejects.
async function post(path, body) {
  const reply = await fetch(path, {
    method: 'POST',
    headers: {'Content-Type': 'application/json'},
    body: JSON.stringify(body || {}),
  });
  const answer = await reply.json().catch(() => ({}));
  if (!reply.ok) {
    notice(`${path}: ${answer.error || reply.statusText}`);
    throw new Error(answer.error || reply.statusText);
  }
  notice('');
  return answer;
}

function element(tag, props, ...children) {
  const made = Object.assign(document.createElement(tag), props || {});
  made.append(...children);
  return made;
}

function buildSlots() {
  for (let n = 1; n <= SLOTS; ++n) {
    const lamp = element('div', {className: 'lamp status-0', textContent: String(n)});
    const state = element('div', {className: 'state'});
    const device = element('div', {className: 'device'});
    const address = element('input', {type: 'text', inputMode: 'decimal', placeholder: 'a.b.c.d',
                                      ariaLabel: `Address of stage box ${n}`});
    const set = element('button', {type: 'submit', textContent: 'Set'});
    const restart = element('button', {type: 'button', textContent: 'Restart', className: 'restart'});
    const form = element('form', {}, address, set, restart);
    form.addEventListener('submit', (e) => {
      e.preventDefault();
      post(`/api/slots/${n}`, {address: address.value.trim()}).catch(() => {});
    });
    restart.addEventListener('click', () => post(`/api/slots/${n}`, {restart: true}).catch(() => {}));
    const card = element('div', {className: 'slot', id: `slot-${n}`}, lamp, state, device, form);
    $('slots').append(card);
    slots[n] = {lamp, state, device, address};
  }
}

function buildChannels() {
  for (let n = 1; n <= CHANNELS; ++n) {
    const value = element('span', {className: 'db'});
    const gain = element('input', {type: 'range', min: 0, max: 127, step: 1, ariaLabel: `Gain of channel ${n}`});
    const phantom = element('input', {type: 'checkbox', className: 'phantom'});
    const rsafe = element('input', {type: 'checkbox', className: 'rsafe'});
    const switches = element('div', {className: 'switches'},
                             element('label', {}, phantom, '48 V'), element('label', {}, rsafe, 'R-Safe'));
    const card = element('div', {className: 'channel', id: `ch-${n}`},
                         element('span', {className: 'num', textContent: String(n)}), value, gain, switches);
    if (n > MAPPED) {
      card.classList.add('unmapped');
      card.append(element('span', {className: 'nodevice', textContent: 'reaches no device'}));
    }
    gain.addEventListener('input', () => { value.textContent = `${db(Number(gain.value))} dB`; });
    gain.addEventListener('change', () => {
      post(`/api/channels/${n}`, {gain: Number(gain.value)}).then(showChannel).catch(() => {});
    });
    phantom.addEventListener('change', () => {
      post(`/api/channels/${n}`, {phantom: phantom.checked}).then(showChannel)
        .catch(() => { phantom.checked = !phantom.checked; });
    });
    rsafe.addEventListener('change', () => {
      post(`/api/channels/${n}`, {rsafe: rsafe.checked}).then(showChannel)
        .catch(() => { rsafe.checked = !rsafe.checked; });
    });
    $('channels').append(card);
    channels[n] = {card, value, gain, phantom, rsafe};
  }
}

function showGain(n, gain) {
  const c = channels[n];
  if (!c) return;
  c.card.dataset.gain = gain;
  c.value.textContent = `${db(gain)} dB`;
  if (document.activeElement !== c.gain) c.gain.value = gain;  // not under the user's finger
}

function showPhantom(n, on) {
  const c = channels[n];
  if (!c) return;
  c.phantom.checked = on;
  c.card.classList.toggle('phantom-on', on);
}

function showRSafe(n, on) {
  if (channels[n]) channels[n].rsafe.checked = on;
}

function showChannel(c) {
  showGain(c.channel, c.gain);
  showPhantom(c.channel, c.phantom);
  showRSafe(c.channel, c.rsafe);
}

function showSlot(s) {
  const view = slots[s.slot];
  if (!view) return;
  view.lamp.className = `lamp status-${s.status & 3}`;
  view.lamp.parentElement.dataset.status = s.status;
  view.state.textContent = SLOT_STATES[s.status & 3] || `status ${s.status}`;
  view.device.textContent = s.device || 'no device';
  if (document.activeElement !== view.address) view.address.value = s.address;
}

function showState(state) {
  state.channels.forEach(showChannel);
  state.slots.forEach(showSlot);
  $('summary').textContent = `client link port ${state.port}, ${state.clients} client(s)`;
}

// The mapping a scan produces is logged between "*** Current Mapping" and "***".
function followMapping(line) {
  if (line.startsWith('*** Current Mapping')) {
    mappingLines = [line];
  } else if (mappingLines) {
    mappingLines.push(line);
    if (line === '***') {
      $('mapping').textContent = mappingLines.join('\n');
      mappingLines = null;
    }
  }
}

function showLog(line) {
  const log = $('log');
  const atEnd = log.scrollTop + log.clientHeight >= log.scrollHeight - 4;
  log.append(line + '\n');
  while (log.childNodes.length > LOG_LINES_SHOWN) log.removeChild(log.firstChild);
  if (atEnd) log.scrollTop = log.scrollHeight;
  followMapping(line);
}

const handlers = {
  state: (e) => showState(e),
  gain: (e) => showGain(e.channel, e.gain),
  phantom: (e) => showPhantom(e.channel, e.phantom),
  rsafe: (e) => showRSafe(e.channel, e.rsafe),
  slot: (e) => showSlot(e),
  log: (e) => showLog(e.line),
};

// The log so far comes once; the event stream brings the rest. A lost stream is opened again.
let retry = 500;
function connect() {
  const socket = new WebSocket(`${location.protocol === 'https:' ? 'wss' : 'ws'}://${location.host}/api/events`);
  socket.onopen = () => {
    retry = 500;
    $('link').textContent = 'live';
    $('link').className = 'link online';
  };
  socket.onmessage = (message) => {
    const event = JSON.parse(message.data);
    if (handlers[event.type]) handlers[event.type](event);
  };
  socket.onclose = () => {
    $('link').textContent = 'offline';
    $('link').className = 'link offline';
    setTimeout(connect, retry);
    retry = Math.min(retry * 2, 8000);
  };
}

async function start() {
  buildSlots();
  buildChannels();
  $('scan').addEventListener('click', () => {
    $('mapping').textContent = 'Scanning: the mapping follows in about 5 seconds.';
    post('/api/scan').catch(() => {});
  });
  $('clear-all').addEventListener('click', () => {
    if (confirm('Set every gain to -6 dB?')) post('/api/clear-all').catch(() => {});
  });
  try {
    const reply = await fetch('/api/log?lines=200');
    if (reply.ok) (await reply.json()).lines.forEach(showLog);
  } catch (e) {
    notice('The log could not be read.');
  }
  connect();
}

start();
