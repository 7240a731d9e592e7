window.moduleRan = true;
fetch('http://127.0.0.1:9/elsewhere').then(
  () => { window.fetchResult = 'allowed'; },
  () => { window.fetchResult = 'refused'; });
