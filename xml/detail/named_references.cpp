/*
 * Resolves a reference name to a code point by binary search over one fixed table. The first
 * lookup builds two sorted arrays of pointers into that table, one by exact spelling and one by
 * case-folded spelling, and later lookups share them unchanged. A lookup tries the exact order
 * first and turns to the folded one when that misses, so names that differ in case alone, such as
 * "prime" (8242) and "Prime" (8243), stay distinct when spelled exactly. An unknown name goes
 * through both searches and gives 0.
 */
#include "xml/detail/named_references.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace torvik::xml::detail {

namespace {

// One row of the table. The name is a view of a string literal, so it stays valid for the whole
// run and the indexes can point at rows without copying them.
struct NamedReference {
    std::wstring_view name;
    char32_t codePoint;
};

// HTML 4.01's character entities (Latin-1, symbols and Greek, special) and "apos".
constexpr NamedReference kNamedReferences[] = {
    {L"nbsp", 160},    {L"iexcl", 161},    {L"cent", 162},    {L"pound", 163},   {L"curren", 164},
    {L"yen", 165},     {L"brvbar", 166},   {L"sect", 167},    {L"uml", 168},     {L"copy", 169},
    {L"ordf", 170},    {L"laquo", 171},    {L"not", 172},     {L"shy", 173},     {L"reg", 174},
    {L"macr", 175},    {L"deg", 176},      {L"plusmn", 177},  {L"sup2", 178},    {L"sup3", 179},
    {L"acute", 180},   {L"micro", 181},    {L"para", 182},    {L"middot", 183},  {L"cedil", 184},
    {L"sup1", 185},    {L"ordm", 186},     {L"raquo", 187},   {L"frac14", 188},  {L"frac12", 189},
    {L"frac34", 190},  {L"iquest", 191},   {L"Agrave", 192},  {L"Aacute", 193},  {L"Acirc", 194},
    {L"Atilde", 195},  {L"Auml", 196},     {L"Aring", 197},   {L"AElig", 198},   {L"Ccedil", 199},
    {L"Egrave", 200},  {L"Eacute", 201},   {L"Ecirc", 202},   {L"Euml", 203},    {L"Igrave", 204},
    {L"Iacute", 205},  {L"Icirc", 206},    {L"Iuml", 207},    {L"ETH", 208},     {L"Ntilde", 209},
    {L"Ograve", 210},  {L"Oacute", 211},   {L"Ocirc", 212},   {L"Otilde", 213},  {L"Ouml", 214},
    {L"times", 215},   {L"Oslash", 216},   {L"Ugrave", 217},  {L"Uacute", 218},  {L"Ucirc", 219},
    {L"Uuml", 220},    {L"Yacute", 221},   {L"THORN", 222},   {L"szlig", 223},   {L"agrave", 224},
    {L"aacute", 225},  {L"acirc", 226},    {L"atilde", 227},  {L"auml", 228},    {L"aring", 229},
    {L"aelig", 230},   {L"ccedil", 231},   {L"egrave", 232},  {L"eacute", 233},  {L"ecirc", 234},
    {L"euml", 235},    {L"igrave", 236},   {L"iacute", 237},  {L"icirc", 238},   {L"iuml", 239},
    {L"eth", 240},     {L"ntilde", 241},   {L"ograve", 242},  {L"oacute", 243},  {L"ocirc", 244},
    {L"otilde", 245},  {L"ouml", 246},     {L"divide", 247},  {L"oslash", 248},  {L"ugrave", 249},
    {L"uacute", 250},  {L"ucirc", 251},    {L"uuml", 252},    {L"yacute", 253},  {L"thorn", 254},
    {L"yuml", 255},    {L"Alpha", 913},    {L"Beta", 914},    {L"Gamma", 915},   {L"Delta", 916},
    {L"Epsilon", 917}, {L"Zeta", 918},     {L"Eta", 919},     {L"Theta", 920},   {L"Iota", 921},
    {L"Kappa", 922},   {L"Lambda", 923},   {L"Mu", 924},      {L"Nu", 925},      {L"Xi", 926},
    {L"Omicron", 927}, {L"Pi", 928},       {L"Rho", 929},     {L"Sigma", 931},   {L"Tau", 932},
    {L"Upsilon", 933}, {L"Phi", 934},      {L"Chi", 935},     {L"Psi", 936},     {L"Omega", 937},
    {L"alpha", 945},   {L"beta", 946},     {L"gamma", 947},   {L"delta", 948},   {L"epsilon", 949},
    {L"zeta", 950},    {L"eta", 951},      {L"theta", 952},   {L"iota", 953},    {L"kappa", 954},
    {L"lambda", 955},  {L"mu", 956},       {L"nu", 957},      {L"xi", 958},      {L"omicron", 959},
    {L"pi", 960},      {L"rho", 961},      {L"sigmaf", 962},  {L"sigma", 963},   {L"tau", 964},
    {L"upsilon", 965}, {L"phi", 966},      {L"chi", 967},     {L"psi", 968},     {L"omega", 969},
    {L"fnof", 402},    {L"thetasym", 977}, {L"upsih", 978},   {L"piv", 982},     {L"bull", 8226},
    {L"hellip", 8230}, {L"prime", 8242},   {L"Prime", 8243},  {L"oline", 8254},  {L"frasl", 8260},
    {L"weierp", 8472}, {L"image", 8465},   {L"real", 8476},   {L"trade", 8482},  {L"alefsym", 8501},
    {L"larr", 8592},   {L"uarr", 8593},    {L"rarr", 8594},   {L"darr", 8595},   {L"harr", 8596},
    {L"crarr", 8629},  {L"lArr", 8656},    {L"uArr", 8657},   {L"rArr", 8658},   {L"dArr", 8659},
    {L"hArr", 8660},   {L"forall", 8704},  {L"part", 8706},   {L"exist", 8707},  {L"empty", 8709},
    {L"nabla", 8711},  {L"isin", 8712},    {L"notin", 8713},  {L"ni", 8715},     {L"prod", 8719},
    {L"sum", 8721},    {L"minus", 8722},   {L"lowast", 8727}, {L"radic", 8730},  {L"prop", 8733},
    {L"infin", 8734},  {L"ang", 8736},     {L"and", 8743},    {L"or", 8744},     {L"cap", 8745},
    {L"cup", 8746},    {L"int", 8747},     {L"there4", 8756}, {L"sim", 8764},    {L"cong", 8773},
    {L"asymp", 8776},  {L"ne", 8800},      {L"equiv", 8801},  {L"le", 8804},     {L"ge", 8805},
    {L"sub", 8834},    {L"sup", 8835},     {L"nsub", 8836},   {L"sube", 8838},   {L"supe", 8839},
    {L"oplus", 8853},  {L"otimes", 8855},  {L"perp", 8869},   {L"sdot", 8901},   {L"lceil", 8968},
    {L"rceil", 8969},  {L"lfloor", 8970},  {L"rfloor", 8971}, {L"lang", 9001},   {L"rang", 9002},
    {L"loz", 9674},    {L"spades", 9824},  {L"clubs", 9827},  {L"hearts", 9829}, {L"diams", 9830},
    {L"quot", 34},     {L"amp", 38},       {L"lt", 60},       {L"gt", 62},       {L"OElig", 338},
    {L"oelig", 339},   {L"Scaron", 352},   {L"scaron", 353},  {L"Yuml", 376},    {L"circ", 710},
    {L"tilde", 732},   {L"ensp", 8194},    {L"emsp", 8195},   {L"thinsp", 8201}, {L"zwnj", 8204},
    {L"zwj", 8205},    {L"lrm", 8206},     {L"rlm", 8207},    {L"ndash", 8211},  {L"mdash", 8212},
    {L"lsquo", 8216},  {L"rsquo", 8217},   {L"sbquo", 8218},  {L"ldquo", 8220},  {L"rdquo", 8221},
    {L"bdquo", 8222},  {L"dagger", 8224},  {L"Dagger", 8225}, {L"permil", 8240}, {L"lsaquo", 8249},
    {L"rsaquo", 8250}, {L"euro", 8364},    {L"apos", 39},
};
// Catches a row lost or doubled while editing: 252 names and "apos" make 253. A swapped name or
// number still compiles, as the count alone is checked.
static_assert(std::size(kNamedReferences) == 253);

// Folds A to Z by adding 32 ('A' is 65, 'a' is 97) and leaves other characters alone. Unlike
// towlower it does not depend on the locale, so the sorted order and later searches cannot
// disagree.
wchar_t FoldAscii(wchar_t c) {
    return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c + 32) : c;
}

// -1, 0 or 1 as `a` sorts before, with or after `b` without regard to ASCII case.
int CompareFolded(std::wstring_view a, std::wstring_view b) {
    // Only the shared length is compared unit by unit; the sizes settle what is left.
    const std::size_t length = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < length; ++i) {
        const wchar_t x = FoldAscii(a[i]);
        const wchar_t y = FoldAscii(b[i]);
        // The first folded difference decides, whatever the lengths: "Zeta" sorts after "alphabet"
        // because 'z' is above 'a'.
        if (x != y)
            return x < y ? -1 : 1;
    }
    // One name is a prefix of the other here, and the shorter sorts first: "sup" against "sup2"
    // gives -1, the reverse gives 1.
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

using Order = std::array<const NamedReference*, std::size(kNamedReferences)>;

// The table by exact name, and by folded name with the capital form first among equals.
struct Indexes {
    Order exact;
    Order folded;
};

// The static local is built on the first call and C++ makes that initialization thread-safe, so
// concurrent first lookups wait for one build. Afterwards the arrays are only read and need no
// lock.
const Indexes& GetIndexes() {
    static const Indexes indexes = [] {
        Indexes built;
        for (std::size_t i = 0; i < std::size(kNamedReferences); ++i) {
            // Both orders start as the same row pointers in table order and are then sorted apart.
            // The rows themselves never move, so the table can stay grouped for reading.
            built.exact[i] = built.folded[i] = &kNamedReferences[i];
        }
        std::sort(built.exact.begin(), built.exact.end(),
                  [](const auto* a, const auto* b) { return a->name < b->name; });
        // Orders by folded name first, so spellings that differ only in case lie side by side.
        // Equal folds fall back to the exact name, where capitals have the lower codes: "Alpha"
        // comes before "alpha", "ETH" before "eth". The lookup relies on this to find the capital
        // form first.
        std::sort(built.folded.begin(), built.folded.end(), [](const auto* a, const auto* b) {
            const int order = CompareFolded(a->name, b->name);
            return order != 0 ? order < 0 : a->name < b->name;
        });
        return built;
    }();
    return indexes;
}

}  // namespace

char32_t NamedReferenceCodePoint(std::wstring_view name) {
    const Indexes& indexes = GetIndexes();
    // Gives the first row whose name is not less than `name`, which may be a different name or the
    // end, so the result has to be tested before use. The comparison must be the one the array was
    // sorted by.
    const auto exact = std::lower_bound(
        indexes.exact.begin(), indexes.exact.end(), name,
        [](const NamedReference* entry, std::wstring_view key) { return entry->name < key; });
    // An exact hit ends the lookup here; without this step "alpha" would reach the folded search
    // and come back as 913 instead of 945.
    if (exact != indexes.exact.end() && (*exact)->name == name)
        return (*exact)->codePoint;
    // Lands on the first row of a run of equal folds. For "PRIME" the run is "Prime", "prime", so
    // the answer is 8243; for "AMP" the run is the single row "amp", giving 38.
    const auto folded = std::lower_bound(indexes.folded.begin(), indexes.folded.end(), name,
                                         [](const NamedReference* entry, std::wstring_view key) {
                                             return CompareFolded(entry->name, key) < 0;
                                         });
    if (folded != indexes.folded.end() && CompareFolded((*folded)->name, name) == 0) {
        return (*folded)->codePoint;
    }
    // Zero can stand for "unknown" because no row has code point 0. An empty name also ends here,
    // since it equals no row.
    return 0;
}

}  // namespace torvik::xml::detail
