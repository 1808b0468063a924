/*
 * Converts between wide text and bytes in a numbered code page. WideToCodePage and CodePageToWide
 * first resolve the number, then either use the direct Unicode conversions or open an iconv handle
 * for that one call and drive it through RunIconv, whose callback supplies a substitute for what
 * iconv refuses. The ANSI code page, which also stands in for unknown numbers, is a process-wide
 * atomic. It is worked out on first use from the environment's charset and language, and
 * SetAnsiCodePage can replace it.
 */
#include "platform/text/code_page.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "platform/text/utf.h"

namespace torvik::text {

namespace {

// CodePageIconvName searches these rows by bisection, so a new row must go in at its sorted place.
// Several code pages may share one iconv name, as 28598 and 38598 do.
struct CodePageName {
    unsigned codePage;
    const char* iconvName;
};

// Sorted by code page. Code pages glibc cannot convert are absent.
constexpr CodePageName kIconvNames[] = {
    {154, "PT154"},          {437, "CP437"},         {708, "ASMO-708"},
    {737, "CP737"},          {775, "CP775"},         {850, "CP850"},
    {852, "CP852"},          {855, "CP855"},         {857, "CP857"},
    {858, "CP858"},          {860, "CP860"},         {861, "CP861"},
    {862, "CP862"},          {863, "CP863"},         {864, "CP864"},
    {865, "CP865"},          {866, "CP866"},         {869, "CP869"},
    {874, "CP874"},          {932, "CP932"},         {936, "CP936"},
    {949, "CP949"},          {950, "CP950"},         {1125, "CP1125"},
    {1133, "CP1133"},        {1250, "CP1250"},       {1251, "CP1251"},
    {1252, "CP1252"},        {1253, "CP1253"},       {1254, "CP1254"},
    {1255, "CP1255"},        {1256, "CP1256"},       {1257, "CP1257"},
    {1258, "CP1258"},        {1361, "JOHAB"},        {10000, "MACINTOSH"},
    {10007, "MAC-CYRILLIC"}, {10017, "MAC-UK"},      {10029, "MAC-CENTRALEUROPE"},
    {10079, "MAC-IS"},       {20127, "ASCII"},       {20866, "KOI8-R"},
    {20932, "EUC-JP"},       {20936, "GB2312"},      {20949, "EUC-KR"},
    {21866, "KOI8-U"},       {28591, "ISO-8859-1"},  {28592, "ISO-8859-2"},
    {28593, "ISO-8859-3"},   {28594, "ISO-8859-4"},  {28595, "ISO-8859-5"},
    {28596, "ISO-8859-6"},   {28597, "ISO-8859-7"},  {28598, "ISO-8859-8"},
    {28599, "ISO-8859-9"},   {28603, "ISO-8859-13"}, {28605, "ISO-8859-15"},
    {38598, "ISO-8859-8"},   {50220, "ISO-2022-JP"}, {50221, "ISO-2022-JP"},
    {50222, "ISO-2022-JP"},  {50225, "ISO-2022-KR"}, {51932, "EUC-JP"},
    {51936, "EUC-CN"},       {51949, "EUC-KR"},      {54936, "GB18030"},
    {65000, "UTF-7"},
};

constexpr char kSubstitute = '?';

// These forms are converted without iconv and have no row in kIconvNames, so callers test for them
// before they use the result of CodePageIconvName.
bool IsUnicodeForm(unsigned codePage) {
    return codePage == kCodePageUtf8 || codePage == kCodePageUtf16Le ||
           codePage == kCodePageUtf16Be || codePage == kCodePageUtf32Le ||
           codePage == kCodePageUtf32Be;
}

// Windows' 1252 gives the five bytes glibc leaves undefined the C1 control of the same
// number; doing the same keeps every byte of a 1252 file through a round trip.
bool IsWindows1252Gap(unsigned codePage, unsigned value) {
    return codePage == kCodePageWindows1252 &&
           (value == 0x81 || value == 0x8D || value == 0x8F || value == 0x90 || value == 0x9D);
}

// Owns one iconv descriptor; iconv descriptors keep state and are not shared between calls.
class IconvHandle {
public:
    // iconv_open takes the target first and the source second.
    IconvHandle(const char* to, const char* from) : m_cd(iconv_open(to, from)) {}
    ~IconvHandle() {
        if (IsOpen())
            iconv_close(m_cd);
    }
    IconvHandle(const IconvHandle&) = delete;
    IconvHandle& operator=(const IconvHandle&) = delete;

    // iconv_open reports failure as -1 cast to iconv_t, not as null.
    bool IsOpen() const { return m_cd != reinterpret_cast<iconv_t>(-1); }
    iconv_t Get() const { return m_cd; }

private:
    iconv_t m_cd;
};

// Runs iconv over `in` into `out`, growing `out` as needed. `onInvalid` is called with the
// input position of each unconvertible unit and returns how many input bytes to skip after
// appending its substitute through the given output callback.
template <typename OutChar, typename OnInvalid>
void RunIconv(iconv_t cd, const char* in, std::size_t inLeft, std::basic_string<OutChar>& out,
              std::size_t unitSize, OnInvalid onInvalid) {
    // Counts bytes written, while out.size() counts OutChar units; the two are converted into each
    // other below.
    std::size_t used = 0;
    // A first guess of two output units per input unit plus some room: 10 input bytes with
    // unitSize 1 start with 36 units. E2BIG enlarges it when it falls short.
    out.resize(inLeft / unitSize * 2 + 16);
    char* inPtr = const_cast<char*>(in);
    auto runOnce = [&](bool flush) {
        for (;;) {
            // Worked out afresh on each pass, because resize may have moved the buffer.
            char* outPtr = reinterpret_cast<char*>(out.data()) + used;
            std::size_t outLeft = out.size() * sizeof(OutChar) - used;
            // Without input, iconv writes whatever returns the output to its initial shift state,
            // which matters for encodings such as ISO-2022-JP.
            const std::size_t rc = flush ? iconv(cd, nullptr, nullptr, &outPtr, &outLeft)
                                         : iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
            // Saved at once, before a later call such as resize can change errno.
            const int error = errno;
            used = static_cast<std::size_t>(outPtr - reinterpret_cast<char*>(out.data()));
            if (rc != static_cast<std::size_t>(-1))
                return 0;
            if (error == E2BIG) {
                // iconv has already moved inPtr and inLeft past what it converted, so the next
                // pass carries on from there and converts nothing twice.
                out.resize(out.size() * 2 + 16);
                continue;
            }
            return error;
        }
    };
    while (inLeft > 0) {
        const int error = runOnce(false);
        if (error == 0)
            break;
        if (runOnce(true) != 0)
            break;  // back to the initial shift state before substituting
        // Leaves at least 8 free units, since onInvalid writes through a bare pointer and cannot
        // enlarge the buffer itself. A callback must not append more than that.
        if (used / sizeof(OutChar) + 8 > out.size())
            out.resize(out.size() * 2 + 16);
        // Passed by reference: the callback raises it by what it appended, and `used` is set from
        // it afterwards.
        std::size_t outUnits = used / sizeof(OutChar);
        // A sequence cut at the end (EINVAL) gets one substitute and ends the input.
        std::size_t skip = onInvalid(inPtr, inLeft, out.data(), outUnits);
        if (error == EINVAL)
            skip = inLeft;
        used = outUnits * sizeof(OutChar);
        // The clamp keeps inLeft from wrapping round if a callback skips more than remains.
        inPtr += std::min(skip, inLeft);
        inLeft -= std::min(skip, inLeft);
    }
    // Text may end in a shifted state; this appends the closing sequence before the spare room is
    // cut off.
    runOnce(true);
    out.resize(used / sizeof(OutChar));
}

// The default branch takes every other number as UTF-32, so call this only when IsUnicodeForm
// holds.
std::string WideToUnicodeForm(std::wstring_view text, unsigned codePage) {
    switch (codePage) {
        case kCodePageUtf8:
            return WideToUtf8(text);
        case kCodePageUtf16Le:
            return WideToUtf16Le(text);
        case kCodePageUtf16Be: {
            std::string bytes = WideToUtf16Le(text);
            for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
                std::swap(bytes[i], bytes[i + 1]);
            return bytes;
        }
        default: {
            const bool bigEndian = codePage == kCodePageUtf32Be;
            std::string bytes;
            bytes.reserve(text.size() * 4);
            for (wchar_t c : text) {
                const auto value = static_cast<std::uint32_t>(c);
                for (int i = 0; i < 4; ++i) {
                    // U+20AC comes out as 00 00 20 AC in big-endian order and as AC 20 00 00 in
                    // little-endian order.
                    const int shift = bigEndian ? 24 - 8 * i : 8 * i;
                    bytes += static_cast<char>((value >> shift) & 0xFF);
                }
            }
            return bytes;
        }
    }
}

std::wstring UnicodeFormToWide(std::string_view bytes, unsigned codePage) {
    switch (codePage) {
        case kCodePageUtf8:
            return Utf8ToWide(bytes);
        case kCodePageUtf16Le:
            return Utf16LeToWide(bytes);
        case kCodePageUtf16Be: {
            std::string swapped(bytes);
            // An odd last byte has no partner and is passed on unswapped.
            for (std::size_t i = 0; i + 1 < swapped.size(); i += 2) {
                std::swap(swapped[i], swapped[i + 1]);
            }
            return Utf16LeToWide(swapped);
        }
        default: {
            const bool bigEndian = codePage == kCodePageUtf32Be;
            std::wstring text;
            text.reserve(bytes.size() / 4 + 1);
            for (std::size_t i = 0; i + 3 < bytes.size(); i += 4) {
                std::uint32_t value = 0;
                for (int k = 0; k < 4; ++k) {
                    const int shift = bigEndian ? 24 - 8 * k : 8 * k;
                    value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + k]))
                             << shift;
                }
                // Surrogates and values above U+10FFFF are not characters, so each becomes one
                // replacement character.
                const bool valid = value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF);
                text += static_cast<wchar_t>(valid ? value : kReplacementChar);
            }
            // One to three leftover bytes give a single replacement character: 6 bytes make one
            // character and one replacement.
            if (bytes.size() % 4 != 0)
                text += static_cast<wchar_t>(kReplacementChar);
            return text;
        }
    }
}

// The result is either a Unicode form or a number with a row in kIconvNames, because the ANSI
// setting only ever holds such numbers. The two converters rely on this when they dereference
// CodePageIconvName without a check.
unsigned ResolveCodePage(unsigned codePage) {
    const bool known = IsUnicodeForm(codePage) || CodePageIconvName(codePage).has_value();
    return codePage == kCodePageAnsi || !known ? GetAnsiCodePage() : codePage;
}

struct CharsetCodePage {
    const char* charset;  // as nl_langinfo(CODESET) names it
    unsigned codePage;
};

// Names are compared exactly. UTF-8 has no row because it says nothing about the language; such
// locales go on to kLanguages.
constexpr CharsetCodePage kLegacyCharsets[] = {
    {"ISO-8859-1", 1252}, {"ISO-8859-15", 1252}, {"ISO-8859-2", 1250}, {"ISO-8859-5", 1251},
    {"KOI8-R", 1251},     {"KOI8-U", 1251},      {"CP1251", 1251},     {"ISO-8859-7", 1253},
    {"ISO-8859-9", 1254}, {"ISO-8859-8", 1255},  {"ISO-8859-6", 1256}, {"ISO-8859-13", 1257},
    {"EUC-JP", 932},      {"SHIFT_JIS", 932},    {"GB2312", 936},      {"GBK", 936},
    {"GB18030", 936},     {"EUC-KR", 949},       {"BIG5", 950},        {"BIG5-HKSCS", 950},
    {"TIS-620", 874},     {"CP1255", 1255},      {"CP1252", 1252},
};

struct LanguageCodePage {
    const char* prefix;  // language, or language_TERRITORY
    unsigned codePage;
};

// Longer prefixes first so that zh_TW wins over zh.
constexpr LanguageCodePage kLanguages[] = {
    {"zh_TW", 950}, {"zh_HK", 950}, {"zh_MO", 950}, {"zh", 936},  {"ja", 932},  {"ko", 949},
    {"th", 874},    {"ru", 1251},   {"uk", 1251},   {"be", 1251}, {"bg", 1251}, {"mk", 1251},
    {"sr", 1251},   {"kk", 1251},   {"pl", 1250},   {"cs", 1250}, {"sk", 1250}, {"hu", 1250},
    {"ro", 1250},   {"hr", 1250},   {"sl", 1250},   {"bs", 1250}, {"sq", 1250}, {"el", 1253},
    {"tr", 1254},   {"az", 1254},   {"he", 1255},   {"iw", 1255}, {"ar", 1256}, {"fa", 1256},
    {"ur", 1256},   {"lt", 1257},   {"lv", 1257},   {"et", 1257}, {"vi", 1258},
};

// The order is the one the C library uses for LC_CTYPE, where an empty variable counts as unset.
std::string EnvironmentLocaleName() {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0')
            return value;
    }
    return "C";
}

// Uses a locale object of its own, so the process's global locale stays as it is. When the
// environment names a locale that cannot be loaded, the result is empty, matches no charset row
// and leaves the choice to the language.
std::string EnvironmentCharset() {
    locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
    if (locale == static_cast<locale_t>(0))
        return {};
    // Copied into a string before freelocale, which may invalidate the returned pointer.
    std::string charset = nl_langinfo_l(CODESET, locale);
    freelocale(locale);
    return charset;
}

unsigned DefaultAnsiCodePage() {
    const std::string charset = EnvironmentCharset();
    for (const auto& row : kLegacyCharsets) {
        if (charset == row.charset)
            return row.codePage;
    }
    const std::string locale = EnvironmentLocaleName();
    for (const auto& row : kLanguages) {
        const std::size_t length = std::strlen(row.prefix);
        // The prefix must not be followed by another letter, so "cs" does not claim "csb_PL".
        // "zh_TW.UTF-8" matches zh_TW and gives 950, while "zh_CN.UTF-8" passes the longer rows
        // and matches zh, giving 936. The cast is needed because isalpha is undefined for negative
        // values.
        const bool matches =
            locale.compare(0, length, row.prefix) == 0 &&
            (locale.size() == length || !std::isalpha(static_cast<unsigned char>(locale[length])));
        if (matches)
            return row.codePage;
    }
    // Reached by "C" and by languages without a row, such as "en_US.UTF-8".
    return kCodePageWindows1252;
}

// The static is initialised once, even when several threads arrive together; later changes to the
// environment have no effect on it.
std::atomic<unsigned>& AnsiCodePageSetting() {
    static std::atomic<unsigned> setting{DefaultAnsiCodePage()};
    return setting;
}

}  // namespace

std::optional<std::string_view> CodePageIconvName(unsigned codePage) {
    const auto* found = std::lower_bound(
        std::begin(kIconvNames), std::end(kIconvNames), codePage,
        [](const CodePageName& row, unsigned value) { return row.codePage < value; });
    // lower_bound gives the first row that is not smaller, so 1000 lands on 1125 and needs the
    // equality test.
    if (found == std::end(kIconvNames) || found->codePage != codePage)
        return std::nullopt;
    return std::string_view(found->iconvName);
}

bool IsCodePageAvailable(unsigned codePage) {
    if (codePage == kCodePageAnsi || IsUnicodeForm(codePage))
        return true;
    const auto name = CodePageIconvName(codePage);
    if (!name)
        return false;
    // A row in the table does not prove that this system's iconv has the converter, so one is
    // opened to find out. name->data() can serve as a C string because the view covers a whole
    // literal.
    const IconvHandle handle(name->data(), "WCHAR_T");
    return handle.IsOpen();
}

std::string WideToCodePage(std::wstring_view text, unsigned codePage, bool* lossy) {
    if (lossy != nullptr)
        *lossy = false;
    codePage = ResolveCodePage(codePage);
    if (IsUnicodeForm(codePage))
        return WideToUnicodeForm(text, codePage);
    const IconvHandle handle(CodePageIconvName(codePage)->data(), "WCHAR_T");
    std::string out;
    if (!handle.IsOpen())
        return std::string(text.size(), kSubstitute);
    RunIconv(handle.Get(), reinterpret_cast<const char*>(text.data()),
             text.size() * sizeof(wchar_t), out, sizeof(wchar_t),
             [&](const char* in, std::size_t, char* outData, std::size_t& outUnits) {
                 wchar_t c;
                 // `in` points at bytes, so the character is copied out rather than read through a
                 // cast pointer.
                 std::memcpy(&c, in, sizeof c);
                 const auto value = static_cast<unsigned>(c);
                 // A gap value passes through as its own byte and does not count as a loss: U+0081
                 // becomes 0x81.
                 if (IsWindows1252Gap(codePage, value)) {
                     outData[outUnits++] = static_cast<char>(value);
                 } else {
                     outData[outUnits++] = kSubstitute;
                     if (lossy != nullptr)
                         *lossy = true;
                 }
                 // Skips one whole wide character, so each refused character costs one substitute.
                 return sizeof(wchar_t);
             });
    return out;
}

std::wstring CodePageToWide(std::string_view bytes, unsigned codePage) {
    codePage = ResolveCodePage(codePage);
    if (IsUnicodeForm(codePage))
        return UnicodeFormToWide(bytes, codePage);
    const IconvHandle handle("WCHAR_T", CodePageIconvName(codePage)->data());
    std::wstring out;
    if (!handle.IsOpen())
        return std::wstring(bytes.size(), static_cast<wchar_t>(kSubstitute));
    RunIconv(handle.Get(), bytes.data(), bytes.size(), out, 1,
             [&](const char* in, std::size_t, wchar_t* outData, std::size_t& outUnits) {
                 // Only the byte at fault is replaced, and decoding resumes at the next one. In
                 // 1252 the byte 0x81 becomes U+0081, the reverse of WideToCodePage.
                 const auto value = static_cast<unsigned char>(*in);
                 outData[outUnits++] = IsWindows1252Gap(codePage, value)
                                           ? static_cast<wchar_t>(value)
                                           : static_cast<wchar_t>(kSubstitute);
                 return std::size_t{1};
             });
    return out;
}

void SetAnsiCodePage(unsigned codePage) {
    // kCodePageAnsi is refused because it refers to this very setting, and storing it would leave
    // ResolveCodePage with nothing to resolve to. A refused number leaves the old setting in
    // force.
    if (codePage == kCodePageAnsi || !IsCodePageAvailable(codePage))
        return;
    AnsiCodePageSetting().store(codePage);
}

unsigned GetAnsiCodePage() {
    return AnsiCodePageSetting().load();
}

}  // namespace torvik::text
