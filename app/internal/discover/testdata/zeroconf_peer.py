# An mDNS responder for the probe's tests: python3-zeroconf on one address,
# announcing an SMB share and a Plex server until it is stopped.
import signal
import socket
import sys
import time

from zeroconf import IPVersion, ServiceInfo, Zeroconf

address = sys.argv[1]
zc = Zeroconf(interfaces=[address], ip_version=IPVersion.V4Only)
services = [
    ServiceInfo("_smb._tcp.local.", "Office NAS._smb._tcp.local.",
                addresses=[socket.inet_aton("192.168.1.30")], port=445, properties={},
                server="office-nas.local."),
    ServiceInfo("_plexmediasvr._tcp.local.", "Den._plexmediasvr._tcp.local.",
                addresses=[socket.inet_aton("192.168.1.31")], port=32400,
                properties={"machine": "abc", "version": "1.40"}, server="den.local."),
]
for info in services:
    zc.register_service(info, allow_name_change=True)
signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
print("ready", flush=True)
try:
    time.sleep(120)
finally:
    zc.close()
