/*
 * Drives CXmlDocument purely through strings: text goes in with SetDocumentText, the cursor moves
 * over the parsed elements, and attributes, contents, diagnostics or the whole resulting text are
 * compared. The cursor holds a main position and a child position below it; the Find calls move
 * one of them within its level, and EnterElement and LeaveElement shift both by one level. Reads
 * and edits act on whichever element was last found or added, so the order of calls in a test
 * matters. Tests of edits compare the exact text, line breaks included, and several go on
 * navigating or parse the result again to show that the positions kept for later elements moved
 * with the edit.
 */
#include "xml/xml_document.h"

#include <gtest/gtest.h>

#include <vector>

namespace torvik::xml {
namespace {

// Ends with its own line break, so the tests that build on it expect the first added element
// directly behind it, with no blank line between.
constexpr const wchar_t* kDeclaration = L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";

// Offsets in the diagnostics count characters from 0 and point at the "<" of the markup concerned:
// in "<a>1 < 2</a>" the tag takes 0 to 2, "1" is 3, the space 4 and the stray "<" 5.
TEST(XmlDocument, ParseResultsAndDiagnostics) {
    struct Row {
        const wchar_t* text;
        bool wellFormed;
        const wchar_t* diagnostic;  // a part of the diagnostic text, or empty
    };
    // The second row holds a ">" or "]>" inside an entity value, two attribute values and a CDATA
    // section. None of them may end the surrounding markup, or the text would no longer count as
    // well-formed.
    const Row rows[] = {
        {L"<a/>", true, L""},
        {L"<?xml version=\"1.0\"?>\r\n<!DOCTYPE a [<!ENTITY x \"]>\">]>\r\n<!-- c -->\r\n"
         L"<a x='>' y=\"/>\"><![CDATA[<b>]]><?pi ?></a>\r\n",
         true, L""},
        // the end tag of a closes b where it stands
        {L"<a><b></a>", false, L"<unended_start_tag tagname=\"b\" offset=\"3\"/>"},
        // </x> matches nothing open
        {L"<a></x></a>", false, L"<lone_end_tag tagname=\"x\" offset=\"3\"/>"},
        // the text ends with a still open
        {L"<a>text", false, L"<unended_start_tag tagname=\"a\" offset=\"0\"/>"},
        {L"", false, L""},
        {L"just text", false, L"<no_root_element/>"},
        {L"<a/><b/>", false, L"<root_has_sibling tagname=\"b\" offset=\"4\"/>"},
        // "<" followed by a space or a digit starts no markup
        {L"<a>1 < 2</a>", false, L"<first_tag_syntax offset=\"5\"/>"},
        {L"<a><1/></a>", false, L"<first_tag_syntax offset=\"3\"/>"},
        {L"<a><!-x--></a>", false, L"<comment_tag_syntax offset=\"3\"/>"},
        {L"<a><![CDAT[x]]></a>", false, L"<cdata_section_syntax offset=\"3\"/>"},
        {L"<a><!ELEMENT a></a>", false, L"<exclamation_tag_syntax offset=\"3\"/>"},
        {L"<!DOCTYPE a ]><a/>", false, L"<doctype_tag_syntax offset=\"0\"/>"},
        // each node kind cut off by the end of the text
        {L"<a x=\"1", false, L"type=\"start_tag\""},
        {L"<a></a", false, L"type=\"end_tag\""},
        {L"<a/><!-- x", false, L"type=\"comment\""},
        {L"<a/><![CDATA[x", false, L"type=\"cdata_section\""},
        {L"<a/><?pi", false, L"type=\"processing_instruction\""},
        {L"<!DOCTYPE a [", false, L"type=\"document_type\""},
        {L"<a/><", false, L"type=\"tag\""},
        {L"<a/><![CDA", false, L"type=\"tag\""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message()
                     << "text: " << testing::PrintToString(std::wstring(row.text)));
        CXmlDocument doc;
        EXPECT_EQ(doc.SetDocumentText(row.text), row.wellFormed);
        // An empty part is found in any string, so this line checks nothing for rows without a
        // diagnostic. The comparison below makes up for it on well-formed rows; for the empty text
        // just the false result is checked.
        EXPECT_NE(doc.GetDiagnosticText().find(row.diagnostic), std::wstring::npos)
            << testing::PrintToString(doc.GetDiagnosticText());
        if (row.wellFormed) {
            EXPECT_EQ(doc.GetDiagnosticText(), L"");
        }
    }
}

// One entry for a lone end tag takes 38 characters or more, so a thousand of them would need over
// 38000. The lower bound shows that the text is filled close to its limit and not dropped once it
// would get too long.
TEST(XmlDocument, DiagnosticTextStopsGrowing) {
    std::wstring text = L"<a>";
    for (int i = 0; i < 1000; ++i)
        text += L"</x>";
    CXmlDocument doc;
    EXPECT_FALSE(doc.SetDocumentText(text));
    EXPECT_LE(doc.GetDiagnosticText().size(), 1000u);
    EXPECT_GT(doc.GetDiagnosticText().size(), 900u);
    // A new parse starts with an empty diagnostic, even right after one that hit the limit.
    EXPECT_TRUE(doc.SetDocumentText(L"<a/>"));
    EXPECT_EQ(doc.GetDiagnosticText(), L"");
}

TEST(XmlDocument, AMalformedDeclarationIsReadOnce) {
    // Resuming inside what was scanned would read "<!DOCTYPE b" again and again.
    CXmlDocument doc;
    EXPECT_FALSE(doc.SetDocumentText(L"<!DOCTYPE a <!DOCTYPE b ]><r/>"));
    // Compared whole, not searched for a part, because a second entry for the inner "<!DOCTYPE" is
    // exactly what must not appear.
    EXPECT_EQ(doc.GetDiagnosticText(), L"<doctype_tag_syntax offset=\"0\"/>");
    // The scan goes on behind the faulty declaration, so r is still indexed.
    EXPECT_TRUE(doc.FindElement(L"r"));
}

// A false result from SetDocumentText reports the fault but keeps the elements that were read.
// Here b has no end tag and is still reachable as a child of a.
TEST(XmlDocument, IllFormedTextStillNavigates) {
    CXmlDocument doc;
    EXPECT_FALSE(doc.SetDocumentText(L"<a><b></a>"));
    EXPECT_TRUE(doc.FindElement(L"a"));
    EXPECT_TRUE(doc.EnterElement());
    EXPECT_TRUE(doc.FindElement(L"b"));
    EXPECT_EQ(doc.GetElementName(), L"b");
}

// Each test gets a new fixture object and so a cursor that stands before root. The three sub
// elements with another between them, and the two items around skip, give the searches by name
// something to pass over.
class XmlNavigation : public testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so the tests can take the document as
    // well-formed.
    void SetUp() override {
        ASSERT_TRUE(m_doc.SetDocumentText(
            L"<?xml version=\"1.0\"?>\r\n"
            L"<root>\r\n"
            L"  <item n=\"1\"><sub n=\"1.1\"/><sub n=\"1.2\"/><other/><sub n=\"1.3\"/></item>\r\n"
            L"  <skip/>\r\n"
            L"  <item n=\"2\"/>\r\n"
            L"</root>\r\n"));
    }
    CXmlDocument m_doc;
};

// A search looks along the current level, starting behind the main position, and a failed one
// leaves the cursor where it was. That is why the name root and the number 2 can still be read
// after a miss.
TEST_F(XmlNavigation, FindsElementsByNameAfterTheMainPosition) {
    EXPECT_FALSE(m_doc.FindElement(L"item"));  // only root is at the top
    ASSERT_TRUE(m_doc.FindElement(L"root"));
    EXPECT_FALSE(m_doc.FindElement(L"root"));  // nothing after it; the cursor stays
    EXPECT_EQ(m_doc.GetElementName(), L"root");
    // No child is chosen yet, so entering root puts the main position before its first child and
    // the next search starts with item 1.
    ASSERT_TRUE(m_doc.EnterElement());
    ASSERT_TRUE(m_doc.FindElement(L"item"));
    EXPECT_EQ(m_doc.GetAttribute(L"n"), L"1");
    ASSERT_TRUE(m_doc.FindElement(L"item"));  // skips <skip/>
    EXPECT_EQ(m_doc.GetAttribute(L"n"), L"2");
    EXPECT_FALSE(m_doc.FindElement(L"item"));
    EXPECT_EQ(m_doc.GetAttribute(L"n"), L"2");
}

TEST_F(XmlNavigation, FindWithoutANameTakesTheNextElement) {
    ASSERT_TRUE(m_doc.FindElement());
    ASSERT_TRUE(m_doc.EnterElement());
    std::wstring names;
    // The loop ends when the level has no further element. The children of item are not visited,
    // as nothing enters it.
    while (m_doc.FindElement())
        names += m_doc.GetElementName() + L",";
    EXPECT_EQ(names, L"item,skip,item,");
}

TEST_F(XmlNavigation, WalksChildrenAndEntersAndLeaves) {
    ASSERT_TRUE(m_doc.FindElement(L"root"));
    ASSERT_TRUE(m_doc.EnterElement());
    // FindChildElement with the main position at 0 first moves it to the first element.
    ASSERT_TRUE(m_doc.FindChildElement(L"sub"));
    EXPECT_EQ(m_doc.GetElementName(), L"item");
    EXPECT_EQ(m_doc.GetChildAttribute(L"n"), L"1.1");
    ASSERT_TRUE(m_doc.FindChildElement(L"sub"));
    EXPECT_EQ(m_doc.GetChildAttribute(L"n"), L"1.2");
    ASSERT_TRUE(m_doc.FindChildElement(L"sub"));  // skips <other/>
    EXPECT_EQ(m_doc.GetChildAttribute(L"n"), L"1.3");
    // The miss leaves the child position on the third sub, which is the element entered next.
    EXPECT_FALSE(m_doc.FindChildElement(L"sub"));

    // Entering makes the child the main position; leaving makes the old main the child.
    ASSERT_TRUE(m_doc.EnterElement());
    EXPECT_EQ(m_doc.GetAttribute(L"n"), L"1.3");
    // The two calls are tested together, since entering an element without children succeeds and
    // just the search inside it fails. The first LeaveElement below undoes this entry, the second
    // goes from sub to item 1.
    EXPECT_FALSE(m_doc.EnterElement() && m_doc.FindElement());  // sub has no children
    ASSERT_TRUE(m_doc.LeaveElement());
    ASSERT_TRUE(m_doc.LeaveElement());
    EXPECT_EQ(m_doc.GetAttribute(L"n"), L"1");
    EXPECT_EQ(m_doc.GetChildName(), L"sub");
    ASSERT_TRUE(m_doc.LeaveElement());
    EXPECT_EQ(m_doc.GetElementName(), L"root");
    EXPECT_EQ(m_doc.GetChildAttribute(L"n"), L"1");
    // Root is at the top level, so there is nothing left to leave.
    EXPECT_FALSE(m_doc.LeaveElement());
}

// Without any element, reads give empty strings and moves and edits return false. AddChildElement
// fails because it needs a parent, while AddElement can start an empty document, as a later test
// shows.
TEST(XmlDocument, NavigationFailsOnAnEmptyDocument) {
    CXmlDocument doc;
    EXPECT_FALSE(doc.FindElement());
    EXPECT_FALSE(doc.FindChildElement());
    EXPECT_FALSE(doc.EnterElement());
    EXPECT_FALSE(doc.LeaveElement());
    EXPECT_EQ(doc.GetAttribute(L"a"), L"");
    EXPECT_EQ(doc.GetElementText(), L"");
    EXPECT_FALSE(doc.SetAttribute(L"a", 1));
    EXPECT_FALSE(doc.AddChildElement(L"a"));
}

TEST(XmlDocument, NamesCompareWithoutCaseWhenFlagged) {
    CXmlDocument doc;
    // The flag has to be set before the text is parsed, because matching "</ROOT>" to "<Root"
    // happens during the parse and not just in later searches.
    doc.SetDocumentFlags(kXmlIgnoreCase);
    EXPECT_TRUE(doc.SetDocumentText(L"<Root Attr='1'></ROOT>"));
    EXPECT_TRUE(doc.FindElement(L"root"));
    EXPECT_EQ(doc.GetAttribute(L"attr"), L"1");
    doc.SetDocumentFlags(0);
    // With the flag cleared, "</ROOT>" closes nothing and the same text is ill-formed, yet Root
    // can still be found under its exact name.
    EXPECT_FALSE(doc.SetDocumentText(L"<Root Attr='1'></ROOT>"));
    EXPECT_FALSE(doc.FindElement(L"root"));
    EXPECT_TRUE(doc.FindElement(L"Root"));
    EXPECT_EQ(doc.GetAttribute(L"attr"), L"");
}

TEST(XmlDocument, GetAttributeQuotingRules) {
    struct Row {
        const wchar_t* tag;
        const wchar_t* name;
        const wchar_t* value;
    };
    // A missing attribute and an empty one both read as an empty string, so the result alone does
    // not tell them apart. An unquoted value ends at white space or at the end of the tag, and the
    // "/" of "/>" is not part of it.
    const Row rows[] = {
        {L"<e v=\"double\"/>", L"v", L"double"},
        {L"<e v='single'/>", L"v", L"single"},
        {L"<e v='it\"s'/>", L"v", L"it\"s"},
        {L"<e v = \"spaced\" />", L"v", L"spaced"},
        {L"<e\r\n\tv\r\n=\r\n'lines'>x</e>", L"v", L"lines"},
        {L"<e v=bare w=2>", L"v", L"bare"},
        {L"<e v=bare/>", L"v", L"bare"},
        {L"<e w=2 v=last>", L"v", L"last"},
        {L"<e flag v=1/>", L"flag", L""},  // no "=": empty value
        {L"<e flag v=1/>", L"v", L"1"},
        {L"<e vv=1 v=2/>", L"v", L"2"},  // names compare whole
        {L"<e xv=1/>", L"v", L""},
        {L"<e V=1/>", L"v", L""},  // and with case
        {L"<e v=\"a&lt;b&#x26;&quot;\"/>", L"v", L"a<b&\""},
        {L"<e a='x>y' v='z'>t</e>", L"v", L"z"},
        {L"<e v=\"\"/>", L"v", L""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(row.tag)));
        CXmlDocument doc;
        // The result is ignored because some rows are a single start tag that is not closed. Its
        // attributes can be read all the same.
        doc.SetDocumentText(row.tag);
        ASSERT_TRUE(doc.FindElement());
        EXPECT_EQ(doc.GetAttribute(row.name), row.value);
    }
}

// A start tag ends at the first ">" outside its quoted values. The scanner reads sixteen
// characters at a time, so the quotes and the ">" are moved over every offset of such a step.
TEST(XmlDocument, StartTagsEndOutsideQuotedValuesAtEveryOffset) {
    // Forty paddings run through more than two full steps of sixteen, so each quote and ">" also
    // falls on both sides of a step's edge.
    for (std::size_t pad = 0; pad < 40; ++pad) {
        SCOPED_TRACE(pad);
        const std::wstring spaces(pad, L' ');
        CXmlDocument doc;
        // The padding stands before the first attribute and before the closing ">" of e, and
        // inside the quotes of f. So it shifts the scan both outside and inside a quoted value.
        // The value of b holds the other kind of quote followed by ">", which must not end the tag
        // either.
        EXPECT_TRUE(doc.SetDocumentText(L"<r><e" + spaces + L" a=\"x>y\" b='p\">q' c=\"it's>\"" +
                                        spaces + L">t</e><f g=\"" + spaces + L"\"/></r>"));
        ASSERT_TRUE(doc.FindElement(L"r"));
        ASSERT_TRUE(doc.FindChildElement(L"e"));
        EXPECT_EQ(doc.GetChildAttribute(L"a"), L"x>y");
        EXPECT_EQ(doc.GetChildAttribute(L"b"), L"p\">q");
        EXPECT_EQ(doc.GetChildAttribute(L"c"), L"it's>");
        EXPECT_EQ(doc.GetChildText(), L"t");
        // Finding f shows that e ended at its real ">" and its end tag was matched, not merely
        // that its attributes were read.
        EXPECT_TRUE(doc.FindChildElement(L"f"));
        // A quote that never closes runs the tag to the end of the text.
        EXPECT_FALSE(doc.SetDocumentText(L"<r a=\"" + spaces + L"></r>"));
        EXPECT_NE(doc.GetDiagnosticText().find(L"start_tag"), std::wstring::npos);
    }
}

TEST(XmlDocument, ElementTextDecodesReferencesAndCdata) {
    struct Row {
        const wchar_t* element;
        const wchar_t* text;
    };
    // A reference that yields no valid character stays as written: an unknown name, a missing ";",
    // zero, a surrogate such as D800, or 110000, which is past the last code point 10FFFF. Case
    // separates alpha from Alpha, but all capitals are accepted too. Comments and processing
    // instructions drop out of the text, and CDATA is taken over without decoding, so "&amp;"
    // inside it remains.
    const Row rows[] = {
        {L"<e>&#65;&#x41;&amp;</e>", L"AA&"},
        {L"<e>&unknown; &amp &#; &#xZZ; &#0; &#x110000; &#xD800;</e>",
         L"&unknown; &amp &#; &#xZZ; &#0; &#x110000; &#xD800;"},
        {L"<e>&lt;&gt;&quot;&apos;&nbsp;&copy;&euro;&hellip;</e>",
         L"<>\"'\u00a0\u00a9\u20ac\u2026"},
        {L"<e>&alpha;&Alpha;&ALPHA;&AMP;</e>", L"\u03b1\u0391\u0391&"},
        {L"<e>&#128512;&#x1F600;</e>", L"\U0001F600\U0001F600"},
        {L"<e>&thetasym;&toolongname;</e>", L"\u03d1&toolongname;"},
        {L"<e>a<![CDATA[<&amp;>]]>b</e>", L"a<&amp;>b"},
        {L"<e>a<!-- c -->b<?pi x?>c</e>", L"abc"},
        {L"<e>  spaced\r\n</e>", L"  spaced\r\n"},
        {L"<e><c/>text</e>", L""},  // has a child element
        {L"<e/>", L""},
        {L"<e></e>", L""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(row.element)));
        CXmlDocument doc;
        doc.SetDocumentText(row.element);
        ASSERT_TRUE(doc.FindElement());
        EXPECT_EQ(doc.GetElementText(), row.text);
    }
}

TEST(XmlDocument, ChildTextIsTheChildsContent) {
    CXmlDocument doc;
    ASSERT_TRUE(doc.SetDocumentText(L"<r><a>1</a><b>x &gt; y</b></r>"));
    // No FindElement is needed first: with the main position unset, this call moves it to r and
    // then searches the children of r, passing over a.
    ASSERT_TRUE(doc.FindChildElement(L"b"));
    EXPECT_EQ(doc.GetChildText(), L"x > y");
    // r has child elements, so its own text reads as empty although b holds some.
    EXPECT_EQ(doc.GetElementText(), L"");
}

TEST(XmlDocument, BuildsTheLineLayoutOfAddedElements) {
    CXmlDocument doc;
    doc.SetDocumentText(kDeclaration);
    // The added element becomes the main position, so the next two calls add their children to it.
    // The first child opens "<Root/>" into a start and an end tag on lines of their own, and the
    // second goes behind the first.
    ASSERT_TRUE(doc.AddElement(L"Root"));
    ASSERT_TRUE(doc.AddChildElement(L"A"));
    ASSERT_TRUE(doc.AddChildElement(L"A"));
    EXPECT_EQ(doc.GetDocumentText(),
              std::wstring(kDeclaration) + L"<Root>\r\n<A/>\r\n<A/>\r\n</Root>\r\n");
}

TEST(XmlDocument, BuildsNestedDocumentsThroughTheCursor) {
    CXmlDocument doc;
    doc.SetDocumentText(kDeclaration);
    ASSERT_TRUE(doc.AddElement(L"Torvik"));
    ASSERT_TRUE(doc.SetAttribute(L"EnableWeb", 1));
    ASSERT_TRUE(doc.EnterElement());
    ASSERT_TRUE(doc.AddElement(L"Servers"));
    ASSERT_TRUE(doc.EnterElement());
    // LeaveElement at the end of a pass makes Server the main position again, so the next
    // AddElement places its sibling behind it and not inside it.
    for (const wchar_t* progId : {L"A.1", L"B&C"}) {
        ASSERT_TRUE(doc.AddElement(L"Server"));
        ASSERT_TRUE(doc.SetAttribute(L"ProgID", progId));
        ASSERT_TRUE(doc.EnterElement());
        ASSERT_TRUE(doc.AddElement(L"Groups"));
        ASSERT_TRUE(doc.LeaveElement());
    }
    // From the last Server up to Servers, then up to Torvik. Each step turns the element just left
    // into the child position, so Servers is the child at the end.
    ASSERT_TRUE(doc.LeaveElement());
    ASSERT_TRUE(doc.LeaveElement());
    const std::wstring expected = std::wstring(kDeclaration) +
                                  L"<Torvik EnableWeb=\"1\">\r\n"
                                  L"<Servers>\r\n"
                                  L"<Server ProgID=\"A.1\">\r\n"
                                  L"<Groups/>\r\n"
                                  L"</Server>\r\n"
                                  L"<Server ProgID=\"B&amp;C\">\r\n"
                                  L"<Groups/>\r\n"
                                  L"</Server>\r\n"
                                  L"</Servers>\r\n"
                                  L"</Torvik>\r\n";
    EXPECT_EQ(doc.GetDocumentText(), expected);

    // The index followed every edit: a fresh parse of the text walks the same way.
    CXmlDocument reread;
    ASSERT_TRUE(reread.SetDocumentText(doc.GetDocumentText()));
    ASSERT_TRUE(reread.FindElement(L"Torvik"));
    ASSERT_TRUE(reread.EnterElement());
    ASSERT_TRUE(reread.FindElement(L"Servers"));
    // The built document's cursor was left on Torvik with Servers as its child.
    ASSERT_TRUE(doc.EnterElement());
    // Both cursors now stand on Servers with no child chosen, so the same calls must give the same
    // answers on the edited index and on the freshly parsed one.
    for (CXmlDocument* d : {&doc, &reread}) {
        EXPECT_EQ(d->GetElementName(), L"Servers");
        ASSERT_TRUE(d->FindChildElement(L"Server"));
        ASSERT_TRUE(d->FindChildElement(L"Server"));
        EXPECT_EQ(d->GetChildAttribute(L"ProgID"), L"B&C");
        ASSERT_TRUE(d->LeaveElement());
        EXPECT_EQ(d->GetAttribute(L"EnableWeb"), L"1");
    }
}

TEST(XmlDocument, AddElementFormsAndPlaces) {
    struct Row {
        const char* name;
        const wchar_t* text;
        bool childOfFirst;  // AddChildElement after FindElement(); else AddElement
        const wchar_t* name_;
        // No value gives an empty tag such as "<c/>".
        std::optional<std::wstring_view> content;
        unsigned flags;
        const wchar_t* expected;
    };
    // Content gets "<", "&" and ">" escaped but keeps its quotes. In CDATA the sequence "]]>"
    // would end the section early, so it is split over two: "]]" closes the first and ">" opens
    // the second, which read back joined as "<x>]]>y".
    const Row rows[] = {
        {"content is escaped", L"<r/>", true, L"c", L"a<b&c>\"'", 0,
         L"<r>\r\n<c>a&lt;b&amp;c&gt;\"'</c>\r\n</r>"},
        {"cdata", L"<r/>", true, L"c", L"<x>]]>y", kXmlAddCdata,
         L"<r>\r\n<c><![CDATA[<x>]]]]><![CDATA[>y]]></c>\r\n</r>"},
        {"no line break", L"<r></r>", true, L"c", std::nullopt, kXmlAddNoLineBreak, L"<r><c/></r>"},
        {"spaced empty", L"<r></r>", true, L"c", std::nullopt, kXmlAddSpacedEmpty,
         L"<r>\r\n<c />\r\n</r>"},
        {"start tag only", L"<r></r>", true, L"c", std::nullopt, kXmlAddStartTagOnly,
         L"<r>\r\n<c>\r\n</r>"},
        {"spaced empty parent opens", L"<r />", true, L"c", std::nullopt, 0,
         L"<r >\r\n<c/>\r\n</r>"},
        {"after content", L"<r>text</r>", true, L"c", std::nullopt, 0, L"<r>text<c/>\r\n</r>"},
        {"top level, after the root", L"<r/>\r\n", false, L"s", std::nullopt, 0,
         L"<r/>\r\n<s/>\r\n"},
        {"top level, before the root", L"<r/>\r\n", false, L"s", std::nullopt, kXmlAddBefore,
         L"<s/>\r\n<r/>\r\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CXmlDocument doc;
        doc.SetDocumentText(row.text);
        ASSERT_TRUE(doc.FindElement());
        // FindElement has put the first element at the main position: it serves as the parent for
        // a child, or as the neighbour that AddElement places the new element behind or, with the
        // flag, before.
        if (row.childOfFirst) {
            ASSERT_TRUE(doc.AddChildElement(row.name_, row.content, row.flags));
        } else {
            ASSERT_TRUE(doc.AddElement(row.name_, row.content, row.flags));
        }
        EXPECT_EQ(doc.GetDocumentText(), row.expected);
    }
}

TEST(XmlDocument, InsertsBetweenSiblingsAndKeepsTheOrder) {
    CXmlDocument doc;
    ASSERT_TRUE(doc.SetDocumentText(L"<r>\r\n<a/>\r\n<c/>\r\n</r>"));
    ASSERT_TRUE(doc.FindChildElement(L"a"));
    ASSERT_TRUE(doc.AddChildElement(L"b"));  // after a and its line break
    ASSERT_TRUE(doc.FindChildElement(L"c"));
    // Each added element becomes the child position, also when it was put before the current one.
    // So the next plain add goes behind bb and not behind c, and the attribute set after it lands
    // on x.
    ASSERT_TRUE(doc.AddChildElement(L"bb", std::nullopt, kXmlAddBefore));
    ASSERT_TRUE(doc.AddChildElement(L"x", L"1"));  // after bb, before c
    ASSERT_TRUE(doc.SetChildAttribute(L"k", L"v"));
    EXPECT_EQ(doc.GetDocumentText(),
              L"<r>\r\n<a/>\r\n<b/>\r\n<bb/>\r\n<x k=\"v\">1</x>\r\n<c/>\r\n</r>");
    ASSERT_TRUE(doc.EnterElement());
    EXPECT_EQ(doc.GetElementText(), L"1");
    ASSERT_TRUE(doc.LeaveElement());
    ASSERT_TRUE(doc.FindChildElement());  // the walk goes on after x, the child position
    EXPECT_EQ(doc.GetChildName(), L"c");
    EXPECT_FALSE(doc.FindChildElement());

    // A new parse of the same text proves the order independently of the cursor used for the
    // edits.
    CXmlDocument walk;
    ASSERT_TRUE(walk.SetDocumentText(doc.GetDocumentText()));
    std::wstring order;
    while (walk.FindChildElement())
        order += walk.GetChildName() + L" ";
    EXPECT_EQ(order, L"a b bb x c ");
}

TEST(XmlDocument, SetAttributeReplacesOrAppends) {
    struct Row {
        const wchar_t* tag;
        const wchar_t* name;
        const wchar_t* value;
        const wchar_t* expected;
    };
    // A replaced value is written in double quotes whatever its old form, and white space around
    // the "=" goes. A new attribute goes behind the existing ones and before the "/" of an empty
    // tag. Both kinds of quote are escaped here, unlike in element content.
    const Row rows[] = {
        {L"<e/>", L"v", L"a<b", L"<e v=\"a&lt;b\"/>"},
        {L"<e />", L"v", L"1", L"<e v=\"1\" />"},
        {L"<e>t</e>", L"v", L"\"'&>", L"<e v=\"&quot;&apos;&amp;&gt;\">t</e>"},
        {L"<e v='old' w=1/>", L"v", L"new", L"<e v=\"new\" w=1/>"},
        {L"<e v = old w=1/>", L"v", L"", L"<e v=\"\" w=1/>"},
        {L"<e flag w=1/>", L"flag", L"on", L"<e flag=\"on\" w=1/>"},
        {L"<e vv='1'/>", L"v", L"2", L"<e vv='1' v=\"2\"/>"},
        {L"<e a?>x</e>", L"v", L"1", L"<e a? v=\"1\">x</e>"},  // "?>" ends only "<?" tags
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(row.tag)));
        CXmlDocument doc;
        // The element behind e shows whether later offsets follow the edit. In the first row e
        // grows from 4 to 15 characters, so after moves from offset 7 to 18; in the row that
        // empties "old" e shrinks from 16 to 13 and after moves back by three.
        doc.SetDocumentText(std::wstring(L"<r>") + row.tag + L"<after x='1'/></r>");
        ASSERT_TRUE(doc.FindChildElement(L"e"));
        ASSERT_TRUE(doc.SetChildAttribute(row.name, row.value));
        EXPECT_EQ(doc.GetChildAttribute(row.name), row.value);
        EXPECT_EQ(doc.GetDocumentText(),
                  std::wstring(L"<r>") + row.expected + L"<after x='1'/></r>");
        // Later elements moved with the edit.
        ASSERT_TRUE(doc.FindChildElement(L"after"));
        EXPECT_EQ(doc.GetChildAttribute(L"x"), L"1");
    }
}

// Adding an element with its attributes in one edit must leave the same text, index and
// cursor as adding it and setting each attribute.
TEST(XmlDocument, AddElementWithAttributesEqualsTheSteps) {
    struct Row {
        const char* name;
        const wchar_t* text;
        bool enterFirst;  // add among the first element's children; else beside it
        const wchar_t* element;
        std::vector<XmlAttribute> attributes;
        unsigned flags;
        bool result;
    };
    // A repeated name keeps its first place and takes the last value, so v=1, w=2, v=3 ends as v=3
    // followed by w=2.
    const Row rows[] = {
        {"texts and numbers",
         L"<r>\r\n<a/>\r\n</r>",
         true,
         L"Item",
         {{L"ID", -2147483647 - 1}, {L"Path", L""}, {L"Name", L"a<\"b'&>"}, {L"N", 0}},
         0,
         true},
        {"into an empty parent", L"<r/>", true, L"c", {{L"v", 1}}, 0, true},
        {"into a parent without content", L"<r></r>", true, L"c", {{L"v", 1}}, 0, true},
        {"after the root", L"<r/>\r\n", false, L"s", {{L"v", L"x"}}, 0, true},
        {"spaced, no line break",
         L"<r></r>",
         true,
         L"c",
         {{L"v", 1}, {L"w", 2}},
         kXmlAddSpacedEmpty | kXmlAddNoLineBreak,
         true},
        {"before", L"<r>\r\n<a/>\r\n</r>", false, L"s", {{L"v", 1}}, kXmlAddBefore, true},
        {"without attributes", L"<r/>", true, L"c", {}, 0, true},
        {"a repeated name replaces",
         L"<r/>",
         true,
         L"c",
         {{L"v", 1}, {L"w", 2}, {L"v", 3}},
         0,
         true},
        {"start tag only", L"<r/>", true, L"c", {{L"v", 1}}, kXmlAddStartTagOnly, true},
        // A name that would change the markup is left out, and the result says so.
        {"a bad attribute name",
         L"<r/>",
         true,
         L"c",
         {{L"v", 1}, {L"a b", 2}, {L"w", 3}},
         0,
         false},
        {"a bad element name", L"<r/>", true, L"1c", {{L"v", 1}}, 0, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CXmlDocument steps;
        CXmlDocument oneEdit;
        for (CXmlDocument* doc : {&steps, &oneEdit}) {
            doc->SetDocumentText(row.text);
            ASSERT_TRUE(doc->FindElement());
            if (row.enterFirst) {
                ASSERT_TRUE(doc->EnterElement());
            }
        }
        // The row with the bad element name enters r first, so no element is at the main position
        // when its attribute is set after the failed add.
        bool stepsResult = steps.AddElement(row.element, std::nullopt, row.flags);
        for (const XmlAttribute& attribute : row.attributes) {
            // SetAttribute stands left of "&&" so that it runs even after a failure. With the
            // operands swapped, the attribute w behind the bad name would be skipped and the texts
            // would differ.
            stepsResult = steps.SetAttribute(attribute.Name(), attribute.Value()) && stepsResult;
        }
        EXPECT_EQ(stepsResult, row.result);
        EXPECT_EQ(oneEdit.AddElementWithAttributes(row.element, row.attributes, row.flags),
                  row.result);
        EXPECT_EQ(oneEdit.GetDocumentText(), steps.GetDocumentText());
        // The index and the cursor agree too: the next edits land in the same places.
        for (CXmlDocument* doc : {&steps, &oneEdit}) {
            // These results are ignored, since some calls have nothing to act on, such as
            // LeaveElement for the element added beside the root. What counts is that both
            // documents react alike.
            doc->SetAttribute(L"late", L"1");
            doc->AddChildElement(L"inner");
            doc->AddElement(L"next");
            doc->LeaveElement();
            doc->AddChildElement(L"last", L"t");
        }
        EXPECT_EQ(oneEdit.GetDocumentText(), steps.GetDocumentText());
    }
}

TEST(XmlDocument, IntegerAttributesAreDecimal) {
    CXmlDocument doc;
    doc.SetDocumentText(L"<e/>");
    ASSERT_TRUE(doc.FindElement());
    // Written as a difference because 2147483648 does not fit an int, so its negation would not be
    // one either. The smallest int has no positive counterpart, which would break a conversion
    // that negates first.
    ASSERT_TRUE(doc.SetAttribute(L"n", -2147483647 - 1));
    EXPECT_EQ(doc.GetDocumentText(), L"<e n=\"-2147483648\"/>");
}

TEST(XmlDocument, AddElementToAnEmptyDocument) {
    CXmlDocument doc;
    ASSERT_TRUE(doc.AddElement(L"a", L"x"));
    EXPECT_EQ(doc.GetElementText(), L"x");
    EXPECT_FALSE(doc.AddElement(L""));
    EXPECT_FALSE(doc.AddElement(L"b c"));  // would read as element b with attribute c
    EXPECT_FALSE(doc.AddElement(L"1b"));   // "<1" starts no tag
    EXPECT_FALSE(doc.AddElement(L"b/"));
    // Taken as it stands, this name would write two attributes, v and w, in place of one.
    EXPECT_FALSE(doc.SetAttribute(L"v=\"x\" w", L"1"));
    EXPECT_FALSE(doc.SetAttribute(L"v>", L"1"));
    // Content cannot be combined with a start tag alone.
    EXPECT_FALSE(doc.AddElement(L"b", L"text", kXmlAddStartTagOnly));
    // One comparison covers all the refused calls above: each must leave the text as the first
    // AddElement made it.
    EXPECT_EQ(doc.GetDocumentText(), L"<a>x</a>\r\n");
}

TEST(XmlDocument, SurvivesDeepNesting) {
    // Deep enough that a parser using one call frame for each level would be likely to run out of
    // stack.
    constexpr int kDepth = 100000;
    std::wstring text;
    for (int i = 0; i < kDepth; ++i)
        text += L"<d>";
    for (int i = 0; i < kDepth; ++i)
        text += L"</d>";
    CXmlDocument doc;
    EXPECT_TRUE(doc.SetDocumentText(text));
    int depth = 0;
    // The innermost d can be entered too, so it is counted, and the search inside it then ends the
    // loop at exactly kDepth.
    while (doc.FindElement() && doc.EnterElement())
        ++depth;
    EXPECT_EQ(depth, kDepth);
    // Unclosed, and closed by lone end tags of another name: no stack, no quadratic search.
    text.resize(kDepth * 3);
    // If each of these end tags were compared with every open element, that would take 100000
    // times 100000 steps, and the test would hardly finish.
    for (int i = 0; i < kDepth; ++i)
        text += L"</x>";
    EXPECT_FALSE(doc.SetDocumentText(text));
    EXPECT_LE(doc.GetDiagnosticText().size(), 1000u);
}

}  // namespace
}  // namespace torvik::xml
