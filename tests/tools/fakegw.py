"""A test Internet gateway: SSDP answers, a device description and SOAP port-mapping actions.

    python3 fakegw.py --ssdp-port P --http-port H --log FILE [--bind ADDR] [modes]

Listens for SSDP on UDP port P and for HTTP on TCP port H of ADDR (127.0.0.1 unless given; a
port 0 takes a free one) and prints "READY P H" with the ports in use. SSDP is received on
ADDR when ADDR is a loopback address, on every address of the host otherwise, because a
socket bound to one unicast address does not receive broadcasts (the non-loopback case is
meant for a network namespace made by a test).

Every datagram that starts with "M-SEARCH" is answered "HTTP/1.1 200 OK" with a LOCATION line,
by each device in turn: device 1 is at http://ADDR:H/desc.xml, device N (N > 1) at
http://ADDR:H/devN/desc.xml. A description names the WANCommonInterfaceConfig:1 service first
(with a control URL of its own, which a client must not take) and then WANIPConnection:1 with
the control URL /ctl/IPConn (/devN/ctl/IPConn). A POST to a control URL is answered with
200 and a small SOAP body, and the connection is closed.

Like a real gateway, the WANIPConnection actions keep a table of mappings (one for all devices)
and refuse what a real one refuses, with a 500 answer carrying the UPnP error:
AddPortMapping of a loopback internal client (718, a gateway cannot send anything there) or of
an external port and protocol that is mapped already, to the same client or another (718,
ConflictInMappingEntry); DeletePortMapping and GetSpecificPortMappingEntry of a mapping that
does not exist (714, NoSuchEntryInArray). GetSpecificPortMappingEntry answers the mapping's
NewInternalPort, NewInternalClient, NewEnabled, NewPortMappingDescription and
NewLeaseDuration. Outside a loopback address the SSDP socket joins the multicast group
239.255.255.250, as a real gateway's does.

Modes (they concern device 1; the other devices are always usable):
    --no-wan          the description has WANPPPConnection:1 instead of WANIPConnection:1
    --no-control-url  the WANIPConnection:1 service has no control URL
    --no-port         the location has no port ("http://ADDR/desc.xml")
    --stall           SOAP answers are sent but the connection is never closed
    --fault           SOAP answers are "500 Internal Server Error" with a SOAP fault
    --fault-text TEXT the fault's error description (default "Action Failed")
    --delay MS        wait MS before answering a search
    --drop-searches N the first N searches get no answer (lost on the way)
    --devices N       N devices answer each search (default 1)
    --igd2            device 1 describes WANIPConnection:2 (a gateway of version 2)
    --others N        before the devices, N devices that are no gateway (a printer, a
                      television) answer each search; their description has no WAN service
    --location URL    device 1 answers with this LOCATION (a stranger naming another place)
    --control-url URL device 1's WANIPConnection:1 control URL

The log FILE gets one JSON line per datagram and per HTTP request, byte for byte:
    {"kind": "ssdp"|"http", "peer": "A:P", "data": BASE64}
Each line also carries "time" (seconds since the epoch, when the bytes were complete), and HTTP
lines "first_read": the number of request bytes that the first read returned.
Runs until killed.
"""

import argparse
import base64
import ipaddress
import json
import os
import re
import socket
import socketserver
import sys
import threading
import time

# A client that never closes a stalled answer is let go after this long.
STALL_LIMIT_S = 60
REQUEST_MAX = 1 << 20


class Log:
    def __init__(self, path):
        self.f = open(path, "a", encoding="ascii")
        self.lock = threading.Lock()

    def write(self, kind, peer, data, **extra):
        entry = {"kind": kind, "peer": "%s:%d" % peer[:2],
                 "data": base64.b64encode(data).decode("ascii"), "time": time.time()}
        entry.update(extra)
        with self.lock:
            self.f.write(json.dumps(entry) + "\n")
            self.f.flush()


def description(args, device):
    prefix = "" if device == 1 else "/dev%d" % device
    first = device == 1
    wan = "WANPPPConnection:1" if first and args.no_wan else \
        "WANIPConnection:2" if first and args.igd2 else "WANIPConnection:1"
    control = "" if first and args.no_control_url else \
        "<controlURL>%s</controlURL>\r\n" % args.control_url if first and args.control_url else \
        "<controlURL>%s/ctl/IPConn</controlURL>\r\n" % prefix
    return (
        '<?xml version="1.0"?>\r\n'
        '<root xmlns="urn:schemas-upnp-org:device-1-0">\r\n'
        "<specVersion><major>1</major><minor>0</minor></specVersion>\r\n"
        "<device>\r\n"
        "<deviceType>urn:schemas-upnp-org:device:InternetGatewayDevice:1</deviceType>\r\n"
        "<friendlyName>fakegw device %d</friendlyName>\r\n"
        "<deviceList><device>\r\n"
        "<deviceType>urn:schemas-upnp-org:device:WANDevice:1</deviceType>\r\n"
        "<serviceList><service>\r\n"
        "<serviceType>urn:schemas-upnp-org:service:WANCommonInterfaceConfig:1</serviceType>\r\n"
        "<serviceId>urn:upnp-org:serviceId:WANCommonIFC1</serviceId>\r\n"
        "<controlURL>%s/ctl/CmnIfCfg</controlURL>\r\n"
        "</service></serviceList>\r\n"
        "<deviceList><device>\r\n"
        "<deviceType>urn:schemas-upnp-org:device:WANConnectionDevice:1</deviceType>\r\n"
        "<serviceList><service>\r\n"
        "<serviceType>urn:schemas-upnp-org:service:%s</serviceType>\r\n"
        "<serviceId>urn:upnp-org:serviceId:WANIPConn1</serviceId>\r\n"
        "%s"
        "<eventSubURL>%s/evt/IPConn</eventSubURL>\r\n"
        "<SCPDURL>%s/WANIPCn.xml</SCPDURL>\r\n"
        "</service></serviceList>\r\n"
        "</device></deviceList>\r\n"
        "</device></deviceList>\r\n"
        "</device>\r\n"
        "</root>\r\n" % (device, prefix, wan, control, prefix, prefix)).encode("ascii")


def other_description(n):
    return ('<?xml version="1.0"?>\r\n<root xmlns="urn:schemas-upnp-org:device-1-0">\r\n'
            "<device><deviceType>urn:schemas-upnp-org:device:MediaRenderer:1</deviceType>"
            "<friendlyName>not a gateway %d</friendlyName><serviceList><service>"
            "<serviceType>urn:schemas-upnp-org:service:RenderingControl:1</serviceType>"
            "<controlURL>/other%d/ctl/Render</controlURL></service></serviceList></device>"
            "</root>\r\n" % (n, n)).encode("ascii")


def http_answer(status, body, content_type="text/xml"):
    return ("HTTP/1.1 %s\r\nContent-Type: %s\r\nContent-Length: %d\r\nConnection: close\r\n"
            "Server: fakegw/1.0 UPnP/1.0\r\n\r\n" % (status, content_type, len(body))
            ).encode("ascii") + body


def soap_body(inner):
    return ('<?xml version="1.0"?>\r\n<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/'
            'envelope/" s:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/">\r\n'
            "<s:Body>\r\n%s\r\n</s:Body>\r\n</s:Envelope>\r\n" % inner).encode("utf-8")


def read_request(conn):
    """The whole request (headers and the body that Content-Length announces) and the size of
    the first read; (b"", 0) when the client closed at once."""
    data = b""
    first = 0
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(65536)
        if not chunk:
            return data, first
        first = first or len(chunk)
        data += chunk
        if len(data) > REQUEST_MAX:
            return data, first
    head, _, body = data.partition(b"\r\n\r\n")
    length = 0
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            try:
                length = int(value.strip())
            except ValueError:
                length = 0
    while len(body) < min(length, REQUEST_MAX):
        chunk = conn.recv(65536)
        if not chunk:
            break
        body += chunk
        data += chunk
    return data, first


def make_handler(args, log):
    class Handler(socketserver.BaseRequestHandler):
        def handle(self):
            conn = self.request
            conn.settimeout(STALL_LIMIT_S)
            try:
                data, first = read_request(conn)
            except OSError:
                return
            if not data:
                return
            log.write("http", self.client_address, data, first_read=first)
            line = data.split(b"\r\n", 1)[0].split(b" ")
            method = line[0]
            path = line[1].decode("latin-1") if len(line) > 1 else ""
            m = re.match(r"^/other(\d+)/desc.xml$", path)
            if m and method == b"GET" and 1 <= int(m.group(1)) <= args.others:
                conn.sendall(http_answer("200 OK", other_description(int(m.group(1)))))
                return
            device = 1
            m = re.match(r"^/dev(\d+)(/.*)$", path)
            if m:
                device, path = int(m.group(1)), m.group(2)
            if not 1 <= device <= args.devices:
                conn.sendall(http_answer("404 Not Found", b""))
                return
            if method == b"GET" and path == "/desc.xml":
                conn.sendall(http_answer("200 OK", description(args, device)))
            elif method == b"POST" and path.startswith("/ctl/"):
                self.action(conn, data, device)
            else:
                conn.sendall(http_answer("404 Not Found", b""))

        def action(self, conn, data, device):
            name = "Action"
            start = data.find(b"<u:")
            if start >= 0:
                name = data[start + 3:].split(b" ", 1)[0].decode("latin-1")
            if device == 1 and args.fault:
                conn.sendall(http_answer("500 Internal Server Error", soap_body(
                    "<s:Fault><faultcode>s:Client</faultcode><faultstring>UPnPError"
                    "</faultstring><detail><UPnPError xmlns=\"urn:schemas-upnp-org:control-1-0\">"
                    "<errorCode>501</errorCode><errorDescription>%s</errorDescription>"
                    "</UPnPError></detail></s:Fault>" % args.fault_text)))
                return
            refusal, values = self.mapping_table(name, data)
            if refusal:
                code, text = refusal
                conn.sendall(http_answer("500 Internal Server Error", soap_body(
                    "<s:Fault><faultcode>s:Client</faultcode><faultstring>UPnPError"
                    "</faultstring><detail><UPnPError xmlns=\"urn:schemas-upnp-org:control-1-0\">"
                    "<errorCode>%d</errorCode><errorDescription>%s</errorDescription>"
                    "</UPnPError></detail></s:Fault>" % (code, text))))
                return
            answer = http_answer("200 OK", soap_body(
                '<u:%sResponse xmlns:u="urn:schemas-upnp-org:service:WANIPConnection:1">%s'
                "</u:%sResponse>" % (name, values, name)))
            if device == 1 and args.stall:
                conn.sendall(answer)
                # Keep the answer open until the client gives up.
                try:
                    while conn.recv(4096):
                        pass
                except OSError:
                    pass
                return
            conn.sendall(answer)

        def mapping_table(self, name, data):
            """Applies a mapping action to the table: (refusal or None, answer elements)."""
            text = data.decode("latin-1")

            def arg(tag):
                m = re.search(r"<%s>([^<]*)</%s>" % (tag, tag), text)
                return m.group(1) if m else ""

            key = (arg("NewExternalPort"), arg("NewProtocol"))
            with MAPPINGS_LOCK:
                if name == "AddPortMapping":
                    client = arg("NewInternalClient")
                    try:
                        loopback = ipaddress.ip_address(client).is_loopback
                    except ValueError:
                        return (402, "Invalid Args"), ""
                    if loopback:
                        return (718, "ConflictInMappingEntry"), ""
                    if key in MAPPINGS:
                        return (718, "ConflictInMappingEntry"), ""
                    MAPPINGS[key] = {"NewInternalPort": arg("NewInternalPort"),
                                     "NewInternalClient": client, "NewEnabled": "1",
                                     "NewPortMappingDescription":
                                         arg("NewPortMappingDescription"),
                                     "NewLeaseDuration": arg("NewLeaseDuration")}
                    save_table(args)
                elif name in ("DeletePortMapping", "GetSpecificPortMappingEntry"):
                    entry = MAPPINGS.get(key)
                    if entry is None:
                        return (714, "NoSuchEntryInArray"), ""
                    if name == "DeletePortMapping":
                        del MAPPINGS[key]
                        save_table(args)
                    else:
                        return None, "".join("<%s>%s</%s>" % (k, v, k)
                                             for k, v in entry.items())
            return None, ""

    return Handler


MAPPINGS = {}
MAPPINGS_LOCK = threading.Lock()


def save_table(args):
    if args.table:
        with open(args.table + ".tmp", "w") as f:
            json.dump([[k[0], k[1], v] for k, v in MAPPINGS.items()], f)
        os.replace(args.table + ".tmp", args.table)


def load_table(args):
    if args.table and os.path.exists(args.table):
        with open(args.table) as f:
            for port, proto, entry in json.load(f):
                MAPPINGS[(port, proto)] = entry


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def serve_ssdp(sock, args, log, addr, http_port):
    while True:
        data, peer = sock.recvfrom(65536)
        log.write("ssdp", peer, data)
        if not data.startswith(b"M-SEARCH"):
            continue
        if args.drop_searches > 0:
            # A search lost on the way (a busy or lossy network, a gateway still starting).
            args.drop_searches -= 1
            continue
        if args.delay:
            time.sleep(args.delay / 1000.0)
        for n in range(1, args.others + 1):
            answer = ("HTTP/1.1 200 OK\r\nST: upnp:rootdevice\r\nUSN: uuid:other-%d\r\n"
                      "LOCATION: http://%s:%d/other%d/desc.xml\r\n\r\n" % (n, addr, http_port, n))
            sock.sendto(answer.encode("ascii"), peer)
        for device in range(1, args.devices + 1):
            if device == 1 and args.location:
                location = args.location
            elif device == 1 and args.no_port:
                location = "http://%s/desc.xml" % addr
            else:
                prefix = "" if device == 1 else "/dev%d" % device
                location = "http://%s:%d%s/desc.xml" % (addr, http_port, prefix)
            answer = ("HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=120\r\nST: upnp:rootdevice\r\n"
                      "USN: uuid:fakegw-%d::upnp:rootdevice\r\nEXT:\r\n"
                      "SERVER: fakegw/1.0 UPnP/1.0\r\nLOCATION: %s\r\n\r\n" % (device, location))
            sock.sendto(answer.encode("ascii"), peer)


def main():
    p = argparse.ArgumentParser(description="Test Internet gateway (SSDP, HTTP, SOAP).")
    p.add_argument("--ssdp-port", type=int, required=True)
    p.add_argument("--http-port", type=int, required=True)
    p.add_argument("--log", required=True)
    p.add_argument("--bind", default="127.0.0.1")
    p.add_argument("--no-wan", action="store_true")
    p.add_argument("--no-control-url", action="store_true")
    p.add_argument("--no-port", action="store_true")
    p.add_argument("--stall", action="store_true")
    p.add_argument("--fault", action="store_true")
    p.add_argument("--fault-text", default="Action Failed")
    p.add_argument("--delay", type=int, default=0)
    p.add_argument("--devices", type=int, default=1)
    p.add_argument("--igd2", action="store_true")
    p.add_argument("--others", type=int, default=0)
    p.add_argument("--drop-searches", type=int, default=0)
    p.add_argument("--location")
    p.add_argument("--control-url")
    # The mapping table kept in a file, as a router keeps its forwardings when its gateway
    # daemon restarts.
    p.add_argument("--table")
    args = p.parse_args()
    if args.devices < 1:
        p.error("--devices must be at least 1")

    log = Log(args.log)
    load_table(args)
    server = Server((args.bind, args.http_port), make_handler(args, log))
    http_port = server.server_address[1]
    udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    # A given port is shared (the SSDP port in a namespace, a restarted gateway's old port). A
    # port the system picks is not: on UDP it would pick a port that another gateway sharing
    # its own holds, and a search meant for one would reach the other.
    if args.ssdp_port:
        udp.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    loopback = ipaddress.ip_address(args.bind).is_loopback
    udp.bind((args.bind if loopback else "", args.ssdp_port))
    if not loopback:
        group = socket.inet_aton("239.255.255.250") + socket.inet_aton(args.bind)
        udp.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, group)
    ssdp_port = udp.getsockname()[1]
    threading.Thread(target=serve_ssdp, args=(udp, args, log, args.bind, http_port),
                     daemon=True).start()
    print("READY %d %d" % (ssdp_port, http_port), flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
