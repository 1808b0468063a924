# The smallest interface there is, to measure Cap'n Proto's own round trip beside ours.
@0x940e894bdd215564;

using Cxx = import "/capnp/c++.capnp";
$Cxx.namespace("torvik::remote::bench");

interface Ping {
  ping @0 ();
}
