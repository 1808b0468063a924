// File: toolkit/opc_toolkit.h
//
// The OPC server toolkit: the calls through which the hub registers, starts and stops its own
// OPC DA server and publishes its items as tags. The server runs on the server core over one
// process-wide tag table (tag_table.h); clients browse the tags flat. The caller owns the
// server's identity (class id, ProgID, description).
//
//   (void)UpdateRegistry(clsid, "Velmora.Torvik.1", "Velmora-Torvik", programPath.c_str());
//   EnableWriteNotification(&HubWriteCallback, TRUE);
//   SetVendorInfo("Velmora");
//   if (!InitOPCServer(clsid, 250)) { ... }
//   TagHandle tag = CreateTag("Line1.Temp", value, 0x40, TRUE, item);
//   UpdateTagWithTimeStamp(tag, value, quality, timestamp);
//   RemoveTag(tag);
//   UninitOPCServer();
//
// Texts are in the ANSI code page. Threads: every call is free-threaded; the write
// notification runs on the server's threads (the client's call or a group's worker).
#pragma once

#include "platform/com/guid.h"
#include "platform/com/variant_types.h"
#include "toolkit/tag_table.h"

namespace torvik::toolkit {

using com::CLSID;
using com::DWORD;

// Records the class, ProgID, description and program path under which InitOPCServer
// registers the server. TRUE, or FALSE for null texts.
BOOL UpdateRegistry(const CLSID& clsid, const char* progId, const char* description,
                    const char* programPath);

// Installs the write notification; `convertToTagType` TRUE converts written values to the
// type of the tag's current value first (see TagTable::SetWriteNotification).
void EnableWriteNotification(WriteNotification notification, BOOL convertToTagType);

// The vendor text clients see in GetStatus.
void SetVendorInfo(const char* vendor);

// Registers the server class (with the ProgID of UpdateRegistry when the class matches) and
// starts serving; clients' subscriptions refresh at `rate` milliseconds, raised to 100 when
// lower. Also joins the calling thread to the multithreaded apartment. Nonzero on success;
// FALSE when already running or the class cannot be registered.
BOOL InitOPCServer(const CLSID& clsid, DWORD rate);

// Withdraws the server class, drops every tag and then asks every connected client to let go
// (IOPCShutdown::ShutdownRequest, on the calling thread, with no lock held). Always succeeds;
// nothing when not running.
void UninitOPCServer();

// A new tag, visible to clients at once; kInvalidTag when the server is not running or the
// tag cannot be created. The value is copied; `userData` goes to the write notification.
TagHandle CreateTag(const char* name, VARIANT value, WORD quality, BOOL writable, void* userData);

// Gives a tag its value, quality and timestamp; FALSE for an unknown tag.
BOOL UpdateTagWithTimeStamp(TagHandle tag, VARIANT value, WORD quality, FILETIME timestamp);

// Removes a tag; FALSE for an unknown tag.
BOOL RemoveTag(TagHandle tag);

}  // namespace torvik::toolkit
