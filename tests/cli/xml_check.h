// Reading a written XML file back with expat: the report of every run a test
// makes must be well-formed, whatever names the medium held.
#ifndef REVENNA_TESTS_CLI_XML_CHECK_H
#define REVENNA_TESTS_CLI_XML_CHECK_H

#include <expat.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

// Success when `xml` is one well-formed document; the failure says where
// expat stopped and why.
inline ::testing::AssertionResult WellFormedXml(const std::string& xml)
{
    XML_Parser parser = XML_ParserCreate(nullptr);
    if (!parser) return ::testing::AssertionFailure() << "expat could not make a parser";
    const bool ok = XML_Parse(parser, xml.data(), (int)xml.size(), 1) == XML_STATUS_OK;
    ::testing::AssertionResult result = ::testing::AssertionSuccess();
    if (!ok)
        result = ::testing::AssertionFailure()
                 << "not well-formed XML: " << XML_ErrorString(XML_GetErrorCode(parser))
                 << " at line " << XML_GetCurrentLineNumber(parser) << ", column "
                 << XML_GetCurrentColumnNumber(parser);
    XML_ParserFree(parser);
    return result;
}

// The same for a file; an empty or missing file fails too.
inline ::testing::AssertionResult WellFormedXmlFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::string xml{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (xml.empty()) return ::testing::AssertionFailure() << path << " is empty or missing";
    return WellFormedXml(xml) << " in " << path;
}

#endif
