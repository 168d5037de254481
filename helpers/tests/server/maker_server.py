#!/usr/bin/python3
"""Loopback stand-in for the maker's servers in the helper suite's tests.

Serves HTTP and HTTPS on 127.0.0.1, each on a free port, with a certificate authority that openssl makes for this
run. The first line on stdout is

    {"event": "ready", "http": <port>, "https": <port>, "http2": <port>, "ca": "<PEM file of the run's CA>"}

"http2" is a second plain HTTP port with the same scripts, for tests that need two origins.

Replies are scripted on stdin, one JSON object per line; each is acknowledged with {"event": "scripted", "id": ...}
once it is in effect:

    {"id": "a", "path": "/feed", "method": "POST",        match (method optional; any method when absent)
     "status": 200, "headers": {"K": "V"},
     "body": "text" | "body_b64": "...",
     "dribble": {"count": 15, "interval": 2.0, "data": "x"},   send data count times, interval seconds apart
     "close": true,                                          drop the connection without an answer
     "file": "/path",                                        send the file's bytes (streamed from disk)
     "times": 1,                                             serve this reply n times (default: every time)
     "expect_body": "a=1&b=2", "expect_query": "x=1"}        match only this exact body (UTF-8) / raw query

A line {"sync": id} adds no script; it is answered with {"event": "synced", "id": id} after every event logged
before it.

The latest matching script wins. A request without a script gets 404 "no script". Every request is logged on stdout
as {"event": "request", "scheme", "method", "path", "raw_path", "query", "raw_query", "headers", "body_b64"};
"raw_path" is the path and query as sent, escapes not decoded, "raw_query" its query part. The server ends at the
end of stdin or on SIGTERM.
"""

import asyncio
import base64
import os
import sys

from aiohttp import web

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "testkit", "server"))
from loopback_server import drop, emit, serve  # noqa: E402


class Scripts:
    def __init__(self):
        self.items = []

    def add(self, script):
        self.items.append(script)

    def take(self, method, path, body=b"", query=""):
        for script in reversed(self.items):
            if script.get("path") != path:
                continue
            if "expect_body" in script and script["expect_body"].encode() != body:
                continue
            if "expect_query" in script and script["expect_query"] != query:
                continue
            if "method" in script and script["method"].upper() != method.upper():
                continue
            if "times" in script:
                if script["times"] <= 0:
                    continue
                script["times"] -= 1
            return script
        return None


async def main():
    scripts = Scripts()

    async def handle(request):
        body = await request.read()
        emit({"event": "request", "scheme": request.scheme, "method": request.method, "path": request.path,
              "raw_path": request.raw_path, "query": request.query_string,
              "raw_query": request.rel_url.raw_query_string, "headers": dict(request.headers),
              "body_b64": base64.b64encode(body).decode()})
        script = scripts.take(request.method, request.path, body, request.rel_url.raw_query_string)
        if script is None:
            return web.Response(status=404, text="no script")
        if script.get("close"):
            drop(request)
        status = script.get("status", 200)
        headers = script.get("headers", {})
        if "dribble" in script:
            d = script["dribble"]
            response = web.StreamResponse(status=status, headers=headers)
            await response.prepare(request)
            data = d.get("data", "x").encode()
            for i in range(d.get("count", 1)):
                if i:
                    await asyncio.sleep(d.get("interval", 1.0))
                await response.write(data)
            await response.write_eof()
            return response
        if "file" in script:
            return web.FileResponse(script["file"], status=status, headers=headers)
        if "body_b64" in script:
            payload = base64.b64decode(script["body_b64"])
        else:
            payload = script.get("body", "").encode()
        return web.Response(status=status, headers=headers, body=payload)

    app = web.Application(client_max_size=64 * 1024 * 1024)
    app.router.add_route("*", "/{tail:.*}", handle)
    await serve(app, [("http", False), ("https", True), ("http2", False)], scripts.add, "Maker Test CA",
                "maker-server-")


if __name__ == "__main__":
    asyncio.run(main())
