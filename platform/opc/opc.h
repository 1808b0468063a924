// File: platform/opc/opc.h
//
// Everything of OPC Data Access 1.0a/2.0 in one include: types, constants, the 1.0 stream
// layouts, the server and group interfaces and the server list object.
#pragma once

#include "platform/opc/opc_constants.h"
#include "platform/opc/opc_group_interfaces.h"
#include "platform/opc/opc_server_interfaces.h"
#include "platform/opc/opc_server_list.h"
#include "platform/opc/opc_stream.h"
#include "platform/opc/opc_types.h"
