// File: platform/opc/opc_constants.h
//
// The published numbers of OPC Data Access 1.0a/2.0 that are not interfaces: the bits of the
// 16-bit quality word, access rights, item property ids with their standard descriptions,
// the component categories servers register in, and the names of the three clipboard formats
// that carry the 1.0 data streams. The error codes live in platform/com/hresult.h.
#pragma once

#include "platform/com/guid.h"
#include "platform/com/types.h"

namespace torvik::opc {

using com::CATID;
using com::DWORD;
using com::WORD;

// Quality word: bits 7-6 quality, bits 5-2 sub-status, bits 1-0 limit.
inline constexpr WORD OPC_QUALITY_MASK = 0xC0;
inline constexpr WORD OPC_STATUS_MASK = 0xFC;
inline constexpr WORD OPC_LIMIT_MASK = 0x03;

inline constexpr WORD OPC_QUALITY_BAD = 0x00;
inline constexpr WORD OPC_QUALITY_UNCERTAIN = 0x40;
inline constexpr WORD OPC_QUALITY_GOOD = 0xC0;

// Sub-statuses of bad quality.
inline constexpr WORD OPC_QUALITY_CONFIG_ERROR = 0x04;
inline constexpr WORD OPC_QUALITY_NOT_CONNECTED = 0x08;
inline constexpr WORD OPC_QUALITY_DEVICE_FAILURE = 0x0C;
inline constexpr WORD OPC_QUALITY_SENSOR_FAILURE = 0x10;
inline constexpr WORD OPC_QUALITY_LAST_KNOWN = 0x14;
inline constexpr WORD OPC_QUALITY_COMM_FAILURE = 0x18;
inline constexpr WORD OPC_QUALITY_OUT_OF_SERVICE = 0x1C;

// Sub-statuses of uncertain quality.
inline constexpr WORD OPC_QUALITY_LAST_USABLE = 0x44;
inline constexpr WORD OPC_QUALITY_SENSOR_CAL = 0x50;
inline constexpr WORD OPC_QUALITY_EGU_EXCEEDED = 0x54;
inline constexpr WORD OPC_QUALITY_SUB_NORMAL = 0x58;

// Sub-status of good quality.
inline constexpr WORD OPC_QUALITY_LOCAL_OVERRIDE = 0xD8;

// Limit bits.
inline constexpr WORD OPC_LIMIT_OK = 0x00;
inline constexpr WORD OPC_LIMIT_LOW = 0x01;
inline constexpr WORD OPC_LIMIT_HIGH = 0x02;
inline constexpr WORD OPC_LIMIT_CONST = 0x03;

// Access rights of an item (a bit set).
inline constexpr DWORD OPC_READABLE = 0x01;
inline constexpr DWORD OPC_WRITEABLE = 0x02;

// Item property ids. 1-8 are the item's own data, 100-199 extra data, 200-299 display hints,
// 300-399 alarm settings; vendors use 5000 and above.
inline constexpr DWORD OPC_PROP_CDT = 1;
inline constexpr DWORD OPC_PROP_VALUE = 2;
inline constexpr DWORD OPC_PROP_QUALITY = 3;
inline constexpr DWORD OPC_PROP_TIME = 4;
inline constexpr DWORD OPC_PROP_RIGHTS = 5;
inline constexpr DWORD OPC_PROP_SCANRATE = 6;
inline constexpr DWORD OPC_PROP_EUTYPE = 7;
inline constexpr DWORD OPC_PROP_EUINFO = 8;
inline constexpr DWORD OPC_PROP_UNIT = 100;
inline constexpr DWORD OPC_PROP_DESC = 101;
inline constexpr DWORD OPC_PROP_HIEU = 102;
inline constexpr DWORD OPC_PROP_LOEU = 103;
inline constexpr DWORD OPC_PROP_HIRANGE = 104;
inline constexpr DWORD OPC_PROP_LORANGE = 105;
inline constexpr DWORD OPC_PROP_CLOSE = 106;
inline constexpr DWORD OPC_PROP_OPEN = 107;
inline constexpr DWORD OPC_PROP_TIMEZONE = 108;
inline constexpr DWORD OPC_PROP_FGC = 200;
inline constexpr DWORD OPC_PROP_BGC = 201;
inline constexpr DWORD OPC_PROP_BLINK = 202;
inline constexpr DWORD OPC_PROP_BMP = 203;
inline constexpr DWORD OPC_PROP_SND = 204;
inline constexpr DWORD OPC_PROP_HTML = 205;
inline constexpr DWORD OPC_PROP_AVI = 206;
inline constexpr DWORD OPC_PROP_ALMSTAT = 300;
inline constexpr DWORD OPC_PROP_ALMHELP = 301;
inline constexpr DWORD OPC_PROP_ALMAREAS = 302;
inline constexpr DWORD OPC_PROP_ALMPRIMARYAREA = 303;
inline constexpr DWORD OPC_PROP_ALMCONDITION = 304;
inline constexpr DWORD OPC_PROP_ALMLIMIT = 305;
inline constexpr DWORD OPC_PROP_ALMDB = 306;
inline constexpr DWORD OPC_PROP_ALMHH = 307;
inline constexpr DWORD OPC_PROP_ALMH = 308;
inline constexpr DWORD OPC_PROP_ALML = 309;
inline constexpr DWORD OPC_PROP_ALMLL = 310;
inline constexpr DWORD OPC_PROP_ALMROC = 311;
inline constexpr DWORD OPC_PROP_ALMDEV = 312;

// The standard descriptions of the item properties a server reports most often.
inline constexpr const wchar_t* OPC_PROP_DESC_CDT = L"Item Canonical DataType";
inline constexpr const wchar_t* OPC_PROP_DESC_VALUE = L"Item Value";
inline constexpr const wchar_t* OPC_PROP_DESC_QUALITY = L"Item Quality";
inline constexpr const wchar_t* OPC_PROP_DESC_TIME = L"Item Timestamp";
inline constexpr const wchar_t* OPC_PROP_DESC_RIGHTS = L"Item Access Rights";
inline constexpr const wchar_t* OPC_PROP_DESC_SCANRATE = L"Server Scan Rate";
inline constexpr const wchar_t* OPC_PROP_DESC_EUTYPE = L"Item EU Type";
inline constexpr const wchar_t* OPC_PROP_DESC_EUINFO = L"Item EUInfo";
inline constexpr const wchar_t* OPC_PROP_DESC_UNIT = L"EU Units";
inline constexpr const wchar_t* OPC_PROP_DESC_DESC = L"Item Description";
inline constexpr const wchar_t* OPC_PROP_DESC_HIEU = L"High EU";
inline constexpr const wchar_t* OPC_PROP_DESC_LOEU = L"Low EU";
inline constexpr const wchar_t* OPC_PROP_DESC_HIRANGE = L"High Instrument Range";
inline constexpr const wchar_t* OPC_PROP_DESC_LORANGE = L"Low Instrument Range";
inline constexpr const wchar_t* OPC_PROP_DESC_CLOSE = L"Contact Close Label";
inline constexpr const wchar_t* OPC_PROP_DESC_OPEN = L"Contact Open Label";
inline constexpr const wchar_t* OPC_PROP_DESC_TIMEZONE = L"Item Timezone";

// Component categories of OPC Data Access servers by the version of the interfaces they offer.
inline constexpr CATID CATID_OPCDAServer10{
    0x63D5F430, 0xCFE4, 0x11D1, {0xB2, 0xC8, 0x00, 0x60, 0x08, 0x3B, 0xA1, 0xFB}};
inline constexpr CATID CATID_OPCDAServer20{
    0x63D5F432, 0xCFE4, 0x11D1, {0xB2, 0xC8, 0x00, 0x60, 0x08, 0x3B, 0xA1, 0xFB}};

// Clipboard format names of the 1.0 data streams (registered by name; see opc_stream.h).
inline constexpr const wchar_t* OPCSTMFORMATDATA = L"OPCSTMFORMATDATA";
inline constexpr const wchar_t* OPCSTMFORMATDATATIME = L"OPCSTMFORMATDATATIME";
inline constexpr const wchar_t* OPCSTMFORMATWRITECOMPLETE = L"OPCSTMFORMATWRITECOMPLETE";

}  // namespace torvik::opc
