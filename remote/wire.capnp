# The wire form of calls between processes: automation values, the generic object call that
# every marshalled interface goes through, and the per-connection peer (heartbeat and
# activation). Interfaces and methods are named by their IID and their index in the
# interface table (remote/interface_table.h), so the schema never changes with them.
@0xea4c256e4f571480;

using Cxx = import "/capnp/c++.capnp";
$Cxx.namespace("torvik::remote::wire");

struct Bound {
  count @0 :UInt32;
  lowerBound @1 :Int32;
}

# A SAFEARRAY: element type, bounds in dimension order, elements first index fastest.
struct SafeArray {
  elementType @0 :UInt16;
  bounds @1 :List(Bound);
  elements :union {
    integers @2 :List(Int64);
    reals @3 :List(Float64);
    texts @4 :List(Text);
    variants @5 :List(Variant);
    raw @6 :Data;
  }
}

# A VARIANT by value (a reference is sent as what it references).
struct Variant {
  type @0 :UInt16;
  value :union {
    none @1 :Void;
    integer @2 :Int64;
    real @3 :Float64;
    text @4 :Text;
    array @5 :SafeArray;
    raw @6 :Data;
  }
}

# A reference to an object of the other side with the interfaces it answers.
struct ObjectRef {
  object @0 :Object;
  interfaces @1 :List(Data);
}

# One argument or result of a call. Structures travel as a list of their fields.
struct Value {
  union {
    null @0 :Void;
    integer @1 :Int64;
    real @2 :Float64;
    text @3 :Text;
    variant @4 :Variant;
    data @5 :Data;
    object @6 :ObjectRef;
    list @7 :List(Value);
    integers @8 :List(Int64);
    variants @9 :List(Variant);
  }
}

interface Object {
  # Calls method `method` of interface `iid` with the in-arguments; the out-arguments come
  # back only when `hr` succeeded. A `queued` call (a callback) has no caller blocked on its
  # answer, so the server need not look out for the next one.
  call @0 (iid :Data, method :UInt16, args :List(Value), queued :Bool)
      -> (hr :Int32, outs :List(Value));
  # Asks the object for an interface its reference did not list: E_NOINTERFACE from a live
  # object, as only a lost connection answers otherwise.
  queryInterface @1 (iid :Data) -> (hr :Int32);
}

struct ClassInfo {
  clsid @0 :Data;
  progId @1 :Text;
  versionIndependentProgId @2 :Text;
  description @3 :Text;
  implemented @4 :List(Data);
  required @5 :List(Data);
}

# What each side of a connection offers the other.
interface Peer {
  ping @0 ();
  # A new object of a class, or a failure HRESULT with no object.
  createInstance @1 (clsid :Data) -> (hr :Int32, object :ObjectRef);
  # A local server program offers its classes; `factory` creates their objects.
  registerClasses @2 (classes :List(ClassInfo), factory :Peer) -> (hr :Int32);
  # A server program registered here gave up on a client that stopped taking its callbacks:
  # the endpoint ends the connection that client's `sink` came through.
  dropClient @3 (sink :Object);
}
