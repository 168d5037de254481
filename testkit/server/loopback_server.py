"""What the loopback fake servers of the tests share (imported by helpers/tests/server/maker_server.py and
app/tests/relay/fake_relay.py).

- make_certificates(): a certificate authority made with openssl for this run and a server certificate it signed
  for 127.0.0.1 and localhost.
- serve(): starts an aiohttp application on 127.0.0.1 (each site on a free port, plain or TLS), writes the first
  stdout line {"event": "ready", <site>: <port>, ..., "ca": "<PEM file of the run's CA>"}, then runs the script
  loop: one JSON object per stdin line, handed to on_script() and acknowledged with {"event": "scripted", "id": ...}
  once in effect; a line {"sync": id} is answered with {"event": "synced", "id": id} after every event logged
  before it. Ends at the end of stdin or on SIGTERM, without a graceful shutdown (a test that stops the server does
  not wait for answers still being sent).
- emit(): one event line on stdout; drop(): ends a connection at once without an answer, also under TLS.
"""

import asyncio
import json
import os
import shutil
import signal
import ssl
import subprocess
import sys
import tempfile

from aiohttp import web


def emit(obj):
    sys.stdout.write(json.dumps(obj) + "\n")
    sys.stdout.flush()


def drop(request):
    """Drops the request's connection without an answer (close() would wait for the TLS shutdown)."""
    request.transport.abort()
    raise asyncio.CancelledError()


def make_certificates(folder, ca_name):
    def run(*args):
        subprocess.run(["openssl", *args], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    ca_key, ca_pem = os.path.join(folder, "ca.key"), os.path.join(folder, "ca.pem")
    key, csr, pem = os.path.join(folder, "server.key"), os.path.join(folder, "server.csr"), \
        os.path.join(folder, "server.pem")
    ext = os.path.join(folder, "server.ext")
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    run("req", "-x509", *ec, "-keyout", ca_key, "-out", ca_pem, "-days", "2", "-subj", "/CN=" + ca_name,
        "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    run("req", *ec, "-keyout", key, "-out", csr, "-subj", "/CN=localhost")
    with open(ext, "w") as f:
        f.write("subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n"
                "extendedKeyUsage=serverAuth\n")
    run("x509", "-req", "-in", csr, "-CA", ca_pem, "-CAkey", ca_key, "-CAcreateserial", "-out", pem, "-days", "2",
        "-extfile", ext)
    return ca_pem, key, pem


async def serve(app, sites, on_script, ca_name, prefix, handler_args=None):
    """sites: [(name, tls)], in the order they are started; on_script(obj) takes every script line; handler_args
    go to aiohttp's request handler (limits such as max_field_size)."""
    folder = tempfile.mkdtemp(prefix=prefix)
    ca_pem, key, pem = make_certificates(folder, ca_name)
    runner = web.AppRunner(app, access_log=None, **(handler_args or {}))
    await runner.setup()
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(pem, key)
    ready = {"event": "ready", "ca": ca_pem}
    for name, tls in sites:
        site = web.TCPSite(runner, "127.0.0.1", 0, ssl_context=context if tls else None)
        await site.start()
        ready[name] = site._server.sockets[0].getsockname()[1]
    emit(ready)

    loop = asyncio.get_running_loop()
    stop = asyncio.Event()
    loop.add_signal_handler(signal.SIGTERM, stop.set)
    reader = asyncio.StreamReader()
    await loop.connect_read_pipe(lambda: asyncio.StreamReaderProtocol(reader), sys.stdin)

    async def read_scripts():
        while True:
            line = await reader.readline()
            if not line:
                break
            line = line.strip()
            if not line:
                continue
            script = json.loads(line)
            if "sync" in script:
                # Everything logged before this answer has been written: the reader is up to date once it sees it.
                emit({"event": "synced", "id": script["sync"]})
                continue
            on_script(script)
            emit({"event": "scripted", "id": script.get("id")})
        stop.set()

    task = asyncio.create_task(read_scripts())
    await stop.wait()
    task.cancel()
    shutil.rmtree(folder, ignore_errors=True)
    sys.stdout.flush()
    os._exit(0)
