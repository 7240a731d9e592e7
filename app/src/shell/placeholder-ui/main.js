const { invoke, listen } = window.velloranShell;
const line = document.getElementById('state-line');
async function refresh() {
  const state = await invoke('get_state');
  line.textContent = state && state.status && state.status.enabled ? 'On' : 'Off';
}
listen('changed', refresh);
refresh();
