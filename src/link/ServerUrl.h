#pragma once

#include <string>

#include "link/DeviceRecords.h"

namespace ostrel {

// The web address of a test server given as a host text (a name, an address
// or a URL, possibly with a path) and a port: lower case, "http://" put in
// front unless the text already contains it, any path dropped, then ":" and
// the port (80 for a port below 1). An empty host text gives an empty result.
// A host text that carries its own port keeps it and still receives the
// second one ("http://server7:8080" with 80 gives "http://server7:8080:80").
std::string BuildServerUrl(const std::string& hostText, int port);

// The address of the full test results on the result server the appliance
// reports to: its TargetDNSName (white space trimmed) or, when that is empty,
// its TargetIP in dotted form, with its TargetPort.
std::string ServerResultsUrl(const DeviceConfigRecord& config);

}  // namespace ostrel
