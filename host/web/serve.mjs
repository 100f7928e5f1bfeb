// A small static server for trying the web host locally: it serves one folder. It also sends the
// cross-origin isolation headers, which the page does not need, so the tests see it work both ways.
// Usage: node host/web/serve.mjs [SITE_DIR] [PORT]   (defaults: build/web/site, 8080; PORT 0 picks
// a free port). It prints "serving http://127.0.0.1:PORT/" once it listens.
import { createReadStream, promises as fs } from 'node:fs';
import { createServer } from 'node:http';
import path from 'node:path';

const kTypes = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
  '.json': 'application/json',
};

export function startServer(root, port = 0, host = '127.0.0.1') {
  const base = path.resolve(root);
  const server = createServer(async (request, response) => {
    const headers = {
      'Cross-Origin-Opener-Policy': 'same-origin',
      'Cross-Origin-Embedder-Policy': 'require-corp',
      'Cross-Origin-Resource-Policy': 'same-origin',
      'Cache-Control': 'no-cache',
    };
    let file;
    try {
      const url = new URL(request.url, 'http://localhost');
      file = path.resolve(base, '.' + decodeURIComponent(url.pathname));
    } catch {
      response.writeHead(400, headers).end('bad request\n');
      return;
    }
    // Nothing outside the folder, whatever the path says.
    if (file !== base && !file.startsWith(base + path.sep)) {
      response.writeHead(403, headers).end('forbidden\n');
      return;
    }
    try {
      let stat = await fs.stat(file);
      if (stat.isDirectory()) {
        file = path.join(file, 'index.html');
        stat = await fs.stat(file);
      }
      headers['Content-Type'] = kTypes[path.extname(file)] ?? 'application/octet-stream';
      headers['Content-Length'] = stat.size;
      response.writeHead(200, headers);
      if (request.method === 'HEAD') response.end();
      else createReadStream(file).pipe(response);
    } catch {
      response.writeHead(404, headers).end('not found\n');
    }
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, host, () => resolve(server));
  });
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const root = process.argv[2] ?? 'build/web/site';
  const port = Number(process.argv[3] ?? 8080);
  startServer(root, port).then(
    (server) => console.log(`serving http://127.0.0.1:${server.address().port}/`),
    (error) => {
      console.error(`serve.mjs: ${error.message}`);
      process.exit(2);
    },
  );
}
