#!/usr/bin/python3
"""Loopback stand-in for the relay in the application's tests: HTTPS on 127.0.0.1 (a free port) with the run's own
certificate authority (testkit/server/loopback_server.py), checking what the real relay checks.

    fake_relay.py --client-id ID --salt SALT --machine-id MID [--auth-key KEY] [--ticket-lifetime SECONDS]
                  [--ticket T ...]

--ticket: a ticket taken as granted from the start (for tests whose relay access holds a fixed one).

The ready line is {"event": "ready", "https": <port>, "ca": "<PEM file>"}.

POST /v1/auth/ticket checks, in this order, and refuses with 401 and {"code", "message"}:
  X-Client-Id is ID ("client_id_invalid"); the body's user_hash is SHA-256 of SALT followed by MID, in lower-case
  hex ("user_hash_invalid"); with --auth-key, X-Client-Auth is HMAC-SHA256 with KEY over "ID|<user_hash>|<minute>"
  for this minute or the last one ("client_auth_invalid"). Then it answers with the path's next script, or grants a
  fresh ticket {"ticket", "expires_at"} valid for the lifetime (600 s by default).
POST /v1/ocr refuses a missing or unknown "Authorization: Bearer <ticket>" with 401 "ticket_invalid", then answers
  with the path's next script, or {"ocr_text": "fake relay text"}.
POST /v1/llm/correct refuses an unknown ticket as /v1/ocr does, a request whose X-Client-Id is not ID or that lacks
  X-Client-Version with 400 "header_invalid", and a body that is not one of these with 400 "body_invalid":
  task "selfCorrection" with text raw_text and mode, optional text custom_instruction and optional object context
  (optional text ocr_text and cursor_before_text, nothing else); task "selectEdit" with exactly the text keys
  raw_text, mode, task and instruction. Then the path's next script, or {"corrected_text": <raw_text>} for a
  correction and {"corrected_text": <raw_text>, "interpreted": true} for a select edit.
POST /v1/usage_events refuses an unknown ticket as /v1/ocr does, any X-Client-* header with 400 "header_invalid",
  and a body that is not exactly the 19 keys of a usage event (dates "YYYY-MM-DDTHH:MM:SSZ", counters whole numbers
  from 0 to 4294967295, app_bundle_id text or null, engine "speechmatics" or "parlet", llm_provider "onlineGemini"
  or "") with 400 "body_invalid". Then the path's next script, or 201 with {}.

Scripts (stdin, one JSON object per line) are queued per path and used once each, in order:
    {"id": "a", "path": "/v1/ocr", "status": 401, "body": "{...}", "headers": {"Retry-After": "7"},
     "stall": 30,           wait this many seconds before answering
     "trickle": 0.05,       send the headers, then the body one byte per this many seconds
     "close": true,         drop the connection without an answer
     "forget_tickets": true} forget every ticket granted so far, before answering
Every request is logged on stdout as {"event": "request", "method", "path", "headers", "header_list", "body_b64"}
("header_list": [name, value] pairs in the order they came) once its body is in, before it is checked.

GET /v1/speechmatics/stream is the speech stream's websocket, on the same port. Its handshake is refused with 401
"ticket_invalid" for a missing or unknown ticket, and with 400 "header_invalid" unless X-Client-Id is ID,
X-Audio-Sample-Rate is "16000", X-Audio-Encoding is "LINEAR16", X-Speechmatics-Additional-Vocab (when sent) is
base64, and X-Speechmatics-Max-Delay and X-Speechmatics-End-Of-Utterance-Silence-Trigger (when sent) have exactly
two decimals. Headers may be up to 256 KiB (a full glossary). Each connection is numbered from 1 and logged as
{"event": "stream", "connection": n, "kind": ...}: "open"; "binary" with "size" and "data_b64" (the PCM); "text"
with "text" exactly as received; "violation" with "what" for a binary message over 25600 bytes or of odd length;
"closed" with the client's close "code" (absent when the connection went without one). Unscripted, the relay
answers the client's {"type":"eos"} with {"type":"eos"} and answers the client's close.
A stream script (path "/v1/speechmatics/stream") shapes the next connection:
     "hold": 0.5,           wait this many seconds before answering the handshake
     "status": 401,         refuse the handshake with this status (and "body")
     "steps": [{"at": "open" | "eos" | <audio bytes received>, "send": "<text frame>" | "close": 4001
                | "drop": true}, ...]   run in order, each once its trigger has come
     "no_eos_reply": true   do not answer the client's eos
     "ignore_close": true   never answer the client's close (nor close the connection)
"""

import argparse
import asyncio
import base64
import binascii
import collections
import datetime
import hashlib
import hmac
import json
import os
import re
import secrets
import sys
import time

from aiohttp import WSCloseCode, WSMsgType, web

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "testkit", "server"))
from loopback_server import drop, emit, serve  # noqa: E402


def refusal(status, code, message):
    return web.json_response({"code": code, "message": message}, status=status)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--client-id", required=True)
    parser.add_argument("--salt", required=True)
    parser.add_argument("--machine-id", required=True)
    parser.add_argument("--auth-key")
    parser.add_argument("--ticket-lifetime", type=int, default=600)
    parser.add_argument("--ticket", action="append", default=[])
    options = parser.parse_args()
    user_hash = hashlib.sha256((options.salt + options.machine_id).encode()).hexdigest()
    scripts = collections.defaultdict(collections.deque)
    tickets = set(options.ticket)

    def signature_ok(signature):
        if options.auth_key is None:
            return True
        minute = int(time.time()) // 60
        for m in (minute, minute - 1):
            expected = hmac.new(options.auth_key.encode(), f"{options.client_id}|{user_hash}|{m}".encode(),
                                hashlib.sha256).hexdigest()
            if signature is not None and hmac.compare_digest(expected, signature):
                return True
        return False

    async def scripted(request, path):
        if not scripts[path]:
            return None
        script = scripts[path].popleft()
        if script.get("forget_tickets"):
            tickets.clear()
        if script.get("stall"):
            await asyncio.sleep(script["stall"])
        if script.get("close"):
            drop(request)
        if script.get("trickle"):
            response = web.StreamResponse(status=script.get("status", 200), headers=script.get("headers", {}))
            response.content_type = "application/json"
            await response.prepare(request)
            for byte in script.get("body", "").encode():
                await asyncio.sleep(script["trickle"])
                await response.write(bytes([byte]))
            await response.write_eof()
            return response
        return web.Response(status=script.get("status", 200), headers=script.get("headers", {}),
                            body=script.get("body", "").encode(), content_type="application/json")

    async def log(request):
        body = await request.read()
        emit({"event": "request", "method": request.method, "path": request.path, "headers": dict(request.headers),
              "header_list": [[k, v] for k, v in request.headers.items()], "body_b64": base64.b64encode(body).decode()})
        return body

    async def ticket(request):
        body = await log(request)
        if request.headers.get("X-Client-Id") != options.client_id:
            return refusal(401, "client_id_invalid", "unknown client")
        try:
            sent_hash = json.loads(body).get("user_hash")
        except (ValueError, AttributeError):
            sent_hash = None
        if sent_hash != user_hash:
            return refusal(401, "user_hash_invalid", "unknown device")
        if not signature_ok(request.headers.get("X-Client-Auth")):
            return refusal(401, "client_auth_invalid", "signature mismatch")
        answer = await scripted(request, request.path)
        if answer is not None:
            return answer
        granted = secrets.token_urlsafe(24)
        tickets.add(granted)
        expires = datetime.datetime.now(datetime.timezone.utc) + datetime.timedelta(seconds=options.ticket_lifetime)
        return web.json_response({"ticket": granted, "expires_at": expires.strftime("%Y-%m-%dT%H:%M:%S.%fZ")})

    async def ocr(request):
        await log(request)
        authorization = request.headers.get("Authorization", "")
        if not authorization.startswith("Bearer ") or authorization[len("Bearer "):] not in tickets:
            return refusal(401, "ticket_invalid", "unknown or expired ticket")
        answer = await scripted(request, request.path)
        if answer is not None:
            return answer
        return web.json_response({"ocr_text": "fake relay text"})

    def ticket_ok(request):
        authorization = request.headers.get("Authorization", "")
        return authorization.startswith("Bearer ") and authorization[len("Bearer "):] in tickets

    def json_object(body):
        try:
            value = json.loads(body)
        except ValueError:
            return None
        return value if isinstance(value, dict) else None

    def texts(body, keys):
        return all(isinstance(body.get(key), str) for key in keys)

    def correction_ok(body):
        if body is None:
            return False
        if body.get("task") == "selectEdit":
            return set(body) == {"raw_text", "mode", "task", "instruction"} and texts(body, body.keys())
        if body.get("task") != "selfCorrection" or not texts(body, ("raw_text", "mode")):
            return False
        if not set(body) <= {"raw_text", "mode", "task", "custom_instruction", "context"}:
            return False
        if "custom_instruction" in body and not isinstance(body["custom_instruction"], str):
            return False
        context = body.get("context", {})
        return isinstance(context, dict) and set(context) <= {"ocr_text", "cursor_before_text"} and texts(
            context, context.keys())

    async def correct(request):
        body = json_object(await log(request))
        if not ticket_ok(request):
            return refusal(401, "ticket_invalid", "unknown or expired ticket")
        if request.headers.get("X-Client-Id") != options.client_id or "X-Client-Version" not in request.headers:
            return refusal(400, "header_invalid", "client headers")
        if not correction_ok(body):
            return refusal(400, "body_invalid", "not a correction request")
        answer = await scripted(request, request.path)
        if answer is not None:
            return answer
        if body["task"] == "selectEdit":
            return web.json_response({"corrected_text": body["raw_text"], "interpreted": True})
        return web.json_response({"corrected_text": body["raw_text"]})

    date = re.compile(r"^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z$")
    counters = ("character_count", "audio_duration_ms", "processing_time_ms", "segment_count", "stt_stream_latency_ms",
                "llm_call_count", "llm_chars_in", "llm_chars_out", "llm_processing_time_ms")
    event_texts = ("user_hash", "session_id", "app_name", "client_version", "client_id")

    def usage_event_ok(body):
        if body is None or set(body) != set(counters) | set(event_texts) | {
                "started_at", "ended_at", "engine", "app_bundle_id", "llm_provider"}:
            return False
        if not texts(body, event_texts) or not all(
                isinstance(body[key], str) and date.match(body[key]) for key in ("started_at", "ended_at")):
            return False
        if not all(type(body[key]) is int and 0 <= body[key] <= 4294967295 for key in counters):
            return False
        return (body["engine"] in ("speechmatics", "parlet") and body["llm_provider"] in ("onlineGemini", "")
                and (body["app_bundle_id"] is None or isinstance(body["app_bundle_id"], str)))

    async def usage_events(request):
        body = json_object(await log(request))
        if not ticket_ok(request):
            return refusal(401, "ticket_invalid", "unknown or expired ticket")
        if any(name.lower().startswith("x-client-") for name in request.headers):
            return refusal(400, "header_invalid", "client headers on a usage event")
        if not usage_event_ok(body):
            return refusal(400, "body_invalid", "not a usage event")
        answer = await scripted(request, request.path)
        if answer is not None:
            return answer
        return web.json_response({}, status=201)

    stream_path = "/v1/speechmatics/stream"
    two_decimals = re.compile(r"^[0-9]+\.[0-9]{2}$")
    connections = [0]

    def header_problem(headers):
        if headers.get("X-Client-Id") != options.client_id:
            return "X-Client-Id"
        if headers.get("X-Audio-Sample-Rate") != "16000":
            return "X-Audio-Sample-Rate"
        if headers.get("X-Audio-Encoding") != "LINEAR16":
            return "X-Audio-Encoding"
        vocab = headers.get("X-Speechmatics-Additional-Vocab")
        if vocab is not None:
            try:
                base64.b64decode(vocab, validate=True)
            except binascii.Error:
                return "X-Speechmatics-Additional-Vocab"
        for name in ("X-Speechmatics-Max-Delay", "X-Speechmatics-End-Of-Utterance-Silence-Trigger"):
            value = headers.get(name)
            if value is not None and not two_decimals.match(value):
                return name
        return None

    async def stream(request):
        await log(request)
        script = scripts[stream_path].popleft() if scripts[stream_path] else {}
        if script.get("hold"):
            await asyncio.sleep(script["hold"])
        authorization = request.headers.get("Authorization", "")
        if not authorization.startswith("Bearer ") or authorization[len("Bearer "):] not in tickets:
            return refusal(401, "ticket_invalid", "unknown or expired ticket")
        problem = header_problem(request.headers)
        if problem is not None:
            return refusal(400, "header_invalid", problem)
        if script.get("status"):
            return web.Response(status=script["status"], body=script.get("body", "").encode(),
                                content_type="application/json")
        connections[0] += 1
        number = connections[0]

        def record(kind, **fields):
            emit({"event": "stream", "connection": number, "kind": kind, **fields})

        ws = web.WebSocketResponse(autoclose=False, max_msg_size=1024 * 1024)
        await ws.prepare(request)
        record("open")
        steps = collections.deque(script.get("steps", []))
        received = [0]
        eos = [False]

        def due(step):
            at = step.get("at", "open")
            return at == "open" or (at == "eos" and eos[0]) or (isinstance(at, int) and received[0] >= at)

        async def run_due():
            """Runs the steps whose triggers have come; False once the connection is over."""
            while steps and due(steps[0]):
                step = steps.popleft()
                if "send" in step:
                    await ws.send_str(step["send"])
                elif "close" in step:
                    await ws.close(code=step["close"])
                    return False
                elif step.get("drop"):
                    request.transport.abort()
                    return False
            return True

        ended_by_client = False  # a close frame came
        ended_by_relay = not await run_due()
        if not ended_by_relay:
            while True:
                message = await ws.receive()
                if message.type == WSMsgType.BINARY:
                    data = message.data
                    if len(data) > 25600 or len(data) % 2:
                        record("violation", what=f"binary message of {len(data)} bytes")
                    received[0] += len(data)
                    record("binary", size=len(data), data_b64=base64.b64encode(data).decode())
                elif message.type == WSMsgType.TEXT:
                    record("text", text=message.data)
                    if message.data == '{"type":"eos"}' and not eos[0]:
                        eos[0] = True
                        if not script.get("no_eos_reply"):
                            steps.append({"at": "eos", "send": '{"type":"eos"}'})
                elif message.type == WSMsgType.CLOSE:
                    record("closed", code=message.data)
                    ended_by_client = True
                    if script.get("ignore_close"):
                        await asyncio.sleep(3600)
                    await ws.close(code=WSCloseCode.OK)
                    break
                elif message.type in (WSMsgType.CLOSING, WSMsgType.CLOSED, WSMsgType.ERROR):
                    break
                if not await run_due():
                    ended_by_relay = True
                    break
        if not ended_by_client and not ended_by_relay:
            record("closed")
        return ws

    def add(script):
        scripts[script["path"]].append(script)

    app = web.Application(client_max_size=16 * 1024 * 1024)
    app.router.add_post("/v1/auth/ticket", ticket)
    app.router.add_post("/v1/ocr", ocr)
    app.router.add_post("/v1/llm/correct", correct)
    app.router.add_post("/v1/usage_events", usage_events)
    app.router.add_get(stream_path, stream)
    # A full glossary's vocabulary header is far over aiohttp's 8 KiB default.
    asyncio.run(serve(app, [("https", True)], add, "Sorvane Relay Test CA", "fake-relay-",
                      handler_args={"max_field_size": 256 * 1024, "max_line_size": 256 * 1024}))


if __name__ == "__main__":
    main()
