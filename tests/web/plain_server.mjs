// A plain static server, as most hosts are: Python's http.server, which sends no special headers;
// the page plays behind it as it stands.
import { spawn } from 'node:child_process';

export function startPlainServer(root) {
  const server = spawn(
    'python3',
    ['-u', '-m', 'http.server', '0', '--bind', '127.0.0.1', '--directory', root],
    { stdio: ['ignore', 'pipe', 'pipe'] },
  );
  return new Promise((resolve, reject) => {
    let said = '';
    server.on('error', reject);
    server.on('exit', (code) =>
      reject(new Error(`python3 -m http.server exited (${code}): ${said}`)),
    );
    server.stdout.on('data', (chunk) => {
      said += chunk;
      const port = /port (\d+)/.exec(said)?.[1];
      if (port === undefined) return;
      server.stdout.removeAllListeners('data');
      server.stdout.resume();
      server.removeAllListeners('exit');
      resolve({ base: `http://127.0.0.1:${port}/`, close: () => server.kill() });
    });
    server.stderr.resume(); // its request log
  });
}
