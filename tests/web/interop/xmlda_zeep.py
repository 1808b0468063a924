"""Drives torvikd on the demo project with zeep, a SOAP client that builds its calls from the
WSDL the service serves and reads every reply strictly by its schema.

    /usr/bin/python3 xmlda_zeep.py <torvikd> <source root>

Every item of the demo, scalar and array, must come back as a value of its Python type;
writes of a scalar and of arrays must reach their registers; a subscription poll must report
changes; all eight operations are called. Everything talks to 127.0.0.1 only.
"""
import datetime
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

try:
    import zeep
    from zeep import xsd
except ImportError:  # scripts/install-deps installs Debian's python3-zeep
    print("xmlda zeep: no zeep for /usr/bin/python3 here")
    sys.exit(77)

XMLDA = "http://opcfoundation.org/webservices/XMLDA/1.0/"
STARTUP_WAIT = 15.0  # start-up with the connection to the simulation server
VALUE_WAIT = 10.0  # every demo item delivering its first value, or a written one returning

# The Python type of each data type of the demo project (DataType attribute -> type); arrays
# come back as lists of their element type, Byte arrays as bytes.
SCALAR_TYPES = {11: bool, 17: int, 16: int, 18: int, 2: int, 19: int, 3: int, 4: float,
                5: float, 8: str}
VT_ARRAY = 0x2000
VT_UI1 = 17


class Hub:
    """torvikd in a scratch program folder, its standard error read on a thread."""

    def __init__(self, program, root):
        self.folder = tempfile.mkdtemp(prefix="torvik-zeep-")
        program_folder = os.path.join(self.folder, "program")
        os.makedirs(program_folder)
        self.program = os.path.join(program_folder, "torvikd")
        shutil.copy2(program, self.program)
        shutil.copytree(os.path.join(root, "www"), os.path.join(program_folder, "www"))
        self.project = os.path.join(self.folder, "demo.o2w")
        shutil.copy(os.path.join(root, "examples", "demo.o2w"), self.project)
        for sub in ("home", "run"):
            os.makedirs(os.path.join(self.folder, sub))
        environment = {"HOME": os.path.join(self.folder, "home"),
                       "XDG_RUNTIME_DIR": os.path.join(self.folder, "run"),
                       "PATH": "/usr/bin:/bin", "LANG": "C.UTF-8"}
        self.process = subprocess.Popen(
            [self.program, "--foreground", "--port", "0", self.project],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
            env=environment, text=True)
        self.lines = []
        self.changed = threading.Condition()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.process.stderr:
            with self.changed:
                self.lines.append(line.rstrip("\n"))
                self.changed.notify_all()
        with self.changed:
            self.lines.append(None)
            self.changed.notify_all()

    def wait_for_line(self, part, timeout):
        deadline = time.monotonic() + timeout
        with self.changed:
            while True:
                for line in self.lines:
                    if line is None:
                        return None
                    if part in line:
                        return line
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self.changed.wait(left)

    def output(self):
        with self.changed:
            return "\n".join(line for line in self.lines if line is not None)

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.reader.join(timeout=5)
        shutil.rmtree(self.folder, ignore_errors=True)


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def demo_items(root):
    with open(os.path.join(root, "examples", "demo.o2w"), encoding="utf-8-sig") as project:
        text = project.read()
    return [(name, int(data_type)) for name, data_type in
            re.findall(r'ItemID="([^"]*)"[^>]*DataType="(\d+)"', text)]


def plain(value):
    """An array value as a list (zeep reads ArrayOfX as an object with one list field)."""
    if hasattr(value, "__values__"):
        fields = list(value.__values__.values())
        check(len(fields) == 1, f"an array type has one field: {value!r}")
        return list(fields[0] or [])
    return value


def local(qname):
    """The local part of a QName as zeep gives it (a QName object or its text)."""
    if qname is None:
        return None
    return getattr(qname, "localname", str(qname).rsplit("}", 1)[-1].rsplit(":", 1)[-1])


def python_type_ok(value, data_type):
    if data_type & VT_ARRAY:
        element = data_type & ~VT_ARRAY
        if element == VT_UI1:
            return isinstance(value, bytes)
        return isinstance(value, list) and len(value) > 0 and all(
            type(entry) is SCALAR_TYPES[element] for entry in value)
    return type(value) is SCALAR_TYPES[data_type]


def read(service, names, **options):
    reply = service.Read(Options={"ReturnItemName": True, **options},
                         ItemList={"Items": [{"ItemName": name} for name in names]})
    return {item.ItemName: item for item in reply.RItemList.Items}


def read_until(service, names, accept, timeout):
    deadline = time.monotonic() + timeout
    while True:
        items = read(service, names, ReturnItemTime=True)
        if all(accept(items[name]) for name in names) or time.monotonic() > deadline:
            return items
        time.sleep(0.2)


def run(hub, root):
    line = hub.wait_for_line("Web Server Listening Port:", STARTUP_WAIT)
    check(line is not None, "torvikd did not listen:\n" + hub.output())
    port = int(line.rsplit(":", 1)[1])

    # The description as served, read strictly; it names the port actually listened on.
    client = zeep.Client(f"http://127.0.0.1:{port}/OpcXML-Da.wsdl",
                         settings=zeep.Settings(strict=True))
    address = next(iter(client.wsdl.services.values())).ports["TorvikXmlDaPort"].binding_options
    check(address["address"].endswith(f":{port}/soap"), f"service address {address}")
    service = client.create_service(f"{{{XMLDA}}}XmlDaSoapBinding",
                                    f"http://127.0.0.1:{port}/soap")

    # GetStatus
    status = service.GetStatus(ClientRequestHandle="s1")
    check(status.GetStatusResult.ClientRequestHandle == "s1", "GetStatus handle")
    check(status.Status.StatusInfo == "Running", "GetStatus info")
    check(isinstance(status.Status.StartTime, datetime.datetime), "StartTime is a date")
    check(status.Status.StartTime <= datetime.datetime.now() + datetime.timedelta(seconds=1),
          "StartTime not in the future")

    # Read: every item of every data type, scalar and array, as its Python type.
    items = demo_items(root)
    names = [name for name, _ in items]
    # zeep reads an empty text as None; strings may be empty, nothing else may be missing.
    has_value = {name: (lambda item, t=data_type: item.Value is not None or t == 8)
                 for name, data_type in items}
    got = read_until(service, names, lambda item: has_value[item.ItemName](item), VALUE_WAIT)
    for name, data_type in items:
        item = got[name]
        check(has_value[name](item), f"{name} has a value: {item}")
        value = "" if item.Value is None else plain(item.Value)
        check(python_type_ok(value, data_type),
              f"{name} ({data_type}) read as {type(value).__name__}: {value!r}")
        check(item.Quality is not None and item.Quality.QualityField, f"{name} quality")
        # Items of groups whose notifications carry no time have none, and say so by leaving
        # the attribute out.
        check(item.Timestamp is None or isinstance(item.Timestamp, datetime.datetime),
              f"{name} timestamp")
    unknown = read(service, ["No.Such.Item"], ReturnErrorText=True)["No.Such.Item"]
    check(local(unknown.ResultID) == "E_UNKNOWNITEMNAME",
          f"unknown item {unknown}")

    # Subscribe before the write, so that the poll has a change to report.
    subscribed = service.Subscribe(
        ReturnValuesOnReply=True, SubscriptionPingRate=60000,
        Options={"ReturnItemName": True},
        ItemList={"Items": [{"ItemName": "Static.Long", "ClientItemHandle": "L"},
                            {"ItemName": "Ramp.DoubleArray", "ClientItemHandle": "A"}]})
    handle = subscribed.ServerSubHandle
    check(handle and handle.isdigit(), f"subscription handle {handle}")
    check(len(subscribed.RItemList.Items) == 2, "two subscribed items")

    # Write: the value reaches the register and comes back in a Read.
    written_value = int(got["Static.Long"].Value) + 4321
    written = service.Write(
        ReturnValuesOnReply=False, Options={"ReturnItemName": True},
        ItemList={"Items": [{"ItemName": "Static.Long", "ClientItemHandle": "w",
                             "Value": xsd.AnyObject(xsd.Int(), written_value)}]})
    check(len(written.RItemList.Items) == 1 and written.RItemList.Items[0].ResultID is None,
          f"write reply {written}")
    back = read_until(service, ["Static.Long"], lambda item: item.Value == written_value,
                      VALUE_WAIT)["Static.Long"]
    check(back.Value == written_value, f"written {written_value}, read back {back.Value}")

    # Arrays are written in the schema's array types and read back equal.
    int_array = client.get_type(f"{{{XMLDA}}}ArrayOfInt")
    arrays = {"Static.LongArray": xsd.AnyObject(int_array, int_array(int=[5, -6, 70000])),
              "Static.ByteArray": xsd.AnyObject(xsd.Base64Binary(), b"\x01\x02\xff")}
    expected = {"Static.LongArray": [5, -6, 70000], "Static.ByteArray": b"\x01\x02\xff"}
    written = service.Write(
        ReturnValuesOnReply=False, Options={"ReturnItemName": True},
        ItemList={"Items": [{"ItemName": name, "Value": value} for name, value in arrays.items()]})
    check(all(item.ResultID is None for item in written.RItemList.Items),
          f"array write reply {written}")
    back = read_until(service, list(arrays),
                      lambda item: plain(item.Value) == expected[item.ItemName], VALUE_WAIT)
    for name in arrays:
        check(plain(back[name].Value) == expected[name],
              f"{name}: written {expected[name]!r}, read back {plain(back[name].Value)!r}")

    # Poll: the written register and the moving array are reported as changes.
    changed = {}
    deadline = time.monotonic() + VALUE_WAIT
    while set(changed) != {"L", "A"} and time.monotonic() < deadline:
        polled = service.SubscriptionPolledRefresh(
            Options={"ReturnItemName": True}, ServerSubHandles=[handle, "999999"])
        check(polled.InvalidServerSubHandles == ["999999"], "unknown handle listed")
        for entry in polled.RItemList or []:
            for item in entry.Items or []:
                changed[item.ClientItemHandle] = plain(item.Value)
        time.sleep(0.2)
    check(changed.get("L") == written_value, f"poll reports the write: {changed}")
    check(python_type_ok(changed.get("A"), 5 | VT_ARRAY), f"poll reports the array: {changed}")

    cancelled = service.SubscriptionCancel(ServerSubHandle=handle, ClientRequestHandle="c1")
    check(cancelled == "c1", f"cancel reply {cancelled!r}")
    after = service.SubscriptionPolledRefresh(ServerSubHandles=[handle])
    check(after.InvalidServerSubHandles == [handle], "cancelled handle is unknown")

    # Browse in pages, with properties.
    browsed = []
    point = None
    for _ in range(100):
        page = service.Browse(MaxElementsReturned=10, ContinuationPoint=point,
                              ReturnAllProperties=True, ReturnPropertyValues=True)
        for element in page.Elements or []:
            browsed.append(element.Name)
            properties = {local(p.Name): p for p in element.Properties}
            check(set(properties) >= {"dataType", "value", "quality", "timestamp"},
                  f"{element.Name} properties")
        point = page.ContinuationPoint
        if not point:
            break
    check(sorted(browsed) == sorted(names), "Browse lists every demo item")

    # GetProperties: typed property values, and an unknown item.
    lists = service.GetProperties(ReturnAllProperties=True, ReturnPropertyValues=True,
                                  ItemIDs=[{"ItemName": "Static.Long"},
                                           {"ItemName": "Ramp.FloatArray"},
                                           {"ItemName": "No.Such.Item"}])
    long_properties = {local(p.Name): p.Value for p in lists.PropertyLists[0].Properties}
    check(long_properties["value"] == written_value, f"value property {long_properties}")
    check(isinstance(long_properties["timestamp"], datetime.datetime),
          f"timestamp property {long_properties['timestamp']!r}")
    check(long_properties["scanRate"] == 1000, f"scanRate {long_properties['scanRate']}")
    check(long_properties["quality"].QualityField, "quality property")
    array_properties = {local(p.Name): p.Value for p in lists.PropertyLists[1].Properties}
    check(python_type_ok(plain(array_properties["value"]), 4 | VT_ARRAY),
          f"array value property {array_properties['value']!r}")
    check(local(lists.PropertyLists[2].ResultID) == "E_UNKNOWNITEMNAME", "unknown item")


def main():
    program, root = sys.argv[1], sys.argv[2]
    hub = Hub(program, root)
    try:
        run(hub, root)
    finally:
        hub.stop()
    print("xmlda zeep: all eight operations answered as the schema says")


if __name__ == "__main__":
    main()
