#!/usr/bin/python3
"""Raw HTTP/2 client for framing tests: sends one request exactly as told and prints what comes back.

Usage: h2_raw_client.py PORT PATH [options]
  --header NAME=VALUE   extra request header (repeatable; VALUE may use \\xHH escapes)
  --body HEX            request body bytes in hex (repeatable; each is sent as its own DATA frame(s))
  --body-file PATH      request body bytes read from a file (sent with flow control, in as many frames as needed)
  --open                do not end the request stream after the body
  --body-delay SECONDS  send the request head at once and the body only this long after it
  --until-head          stop as soon as the response head arrived
  --reset-after-head    reset the stream (CANCEL) once the response head arrived, then stop
  --preface HEX         send these bytes instead of a proper connection preface, then report what happens
  --window N            announce a stream receive window of N bytes
  --hold SECONDS        after sending, wait this long without reading anything, then close the connection

Output lines: "head NAME VALUE", "data HEX", "trailer NAME VALUE", "reset CODE", "end", "closed", "timeout".
"""
import argparse
import socket
import sys
import time

import h2.config
import h2.connection
import h2.events
import h2.exceptions
import h2.settings


def unescape(text):
    return text.encode("latin-1").decode("unicode_escape").encode("latin-1")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("port", type=int)
    parser.add_argument("path")
    parser.add_argument("--header", action="append", default=[])
    parser.add_argument("--body", action="append", default=[])
    parser.add_argument("--body-file")
    parser.add_argument("--open", action="store_true")
    parser.add_argument("--body-delay", type=float)
    parser.add_argument("--until-head", action="store_true")
    parser.add_argument("--reset-after-head", action="store_true")
    parser.add_argument("--preface")
    parser.add_argument("--window", type=int)
    parser.add_argument("--hold", type=float)
    parser.add_argument("--timeout", type=float, default=10.0)
    args = parser.parse_args()

    sock = socket.create_connection(("127.0.0.1", args.port), timeout=args.timeout)
    out = []
    if args.preface is not None:
        sock.sendall(bytes.fromhex(args.preface))
        try:
            while sock.recv(65536):
                pass
            out.append("closed")
        except socket.timeout:
            out.append("timeout")
        print("\n".join(out))
        return

    config = h2.config.H2Configuration(client_side=True, header_encoding=None, validate_inbound_headers=False,
                                       validate_outbound_headers=False, normalize_outbound_headers=False)
    conn = h2.connection.H2Connection(config=config)
    conn.initiate_connection()
    if args.window is not None:
        conn.update_settings({h2.settings.SettingCodes.INITIAL_WINDOW_SIZE: args.window})
    headers = [(b":method", b"POST"), (b":scheme", b"http"), (b":authority", b"127.0.0.1"),
               (b":path", unescape(args.path)), (b"content-type", b"application/grpc"), (b"te", b"trailers")]
    for item in args.header:
        name, _, value = item.partition("=")
        headers.append((name.encode(), unescape(value)))
    stream = conn.get_next_available_stream_id()

    pieces = [bytes.fromhex(b) for b in args.body]
    if args.body_file:
        with open(args.body_file, "rb") as f:
            pieces.append(f.read())
    conn.send_headers(stream, headers, end_stream=not pieces and not args.open)
    pending = list(pieces)
    offset = 0
    body_done = not pieces
    stream_over = False

    def pump_body():
        nonlocal offset, body_done
        while pending and not stream_over:
            piece = pending[0]
            window = conn.local_flow_control_window(stream)
            size = min(window, conn.max_outbound_frame_size, len(piece) - offset)
            if size <= 0 and len(piece) > 0:
                return
            last = len(pending) == 1 and offset + size == len(piece)
            conn.send_data(stream, piece[offset:offset + size], end_stream=last and not args.open)
            offset += size
            if offset == len(piece):
                pending.pop(0)
                offset = 0
        body_done = True

    try:
        if args.body_delay is not None:
            sock.sendall(conn.data_to_send())
            time.sleep(args.body_delay)
        pump_body()
        sock.sendall(conn.data_to_send())
        if args.hold is not None:
            time.sleep(args.hold)
            out.append("held")
            sock.close()
            sys.stdout.write("\n".join(out) + "\n")
            return
        while not stream_over:
            data = sock.recv(65536)
            if not data:
                out.append("closed")
                break
            try:
                events = conn.receive_data(data)
            except h2.exceptions.ProtocolError as error:
                out.append("protocol-error %s" % error)
                break
            for event in events:
                if getattr(event, "stream_id", stream) != stream:
                    continue
                if isinstance(event, h2.events.ResponseReceived):
                    for name, value in event.headers:
                        out.append("head %s %s" % (name.decode(), value.decode("latin-1")))
                    if args.reset_after_head:
                        conn.reset_stream(stream, error_code=8)
                        stream_over = True
                    elif args.until_head:
                        stream_over = True
                elif isinstance(event, h2.events.DataReceived):
                    out.append("data " + event.data.hex())
                    conn.acknowledge_received_data(event.flow_controlled_length, stream)
                elif isinstance(event, h2.events.TrailersReceived):
                    for name, value in event.headers:
                        out.append("trailer %s %s" % (name.decode(), value.decode("latin-1")))
                elif isinstance(event, h2.events.StreamEnded):
                    out.append("end")
                    stream_over = True
                elif isinstance(event, h2.events.StreamReset):
                    out.append("reset %d" % event.error_code)
                    stream_over = True
                elif isinstance(event, h2.events.ConnectionTerminated):
                    out.append("goaway %d" % event.error_code)
                    stream_over = True
            if not body_done:
                pump_body()
            sock.sendall(conn.data_to_send())
    except socket.timeout:
        out.append("timeout")
    except (BrokenPipeError, ConnectionResetError):
        out.append("closed")
    sys.stdout.write("\n".join(out) + "\n")
    sock.close()


if __name__ == "__main__":
    main()
