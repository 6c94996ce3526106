/*
 * Parses single STEP parameter values and small DATA sections, and pins down what the field
 * readers, the enumeration lookup and the text writers make of them. Accepted values are compared
 * with the C++ value they give, refused ones mostly with the exact wording of the error, so a
 * change of wording fails here too. Enumeration words appear in name lists and messages in the
 * identifier form that is tested first. The longest test holds cut diagnostic texts against a
 * simple reference that counts UTF-8 characters.
 */
#include <gtest/gtest.h>

#include <string>

#include "kernel/io/step_read.hpp"
#include "kernel/io/tests/step_text_support.hpp"

namespace lv::io {
namespace {

using test::value;

TEST(StepValues, EnumerationIdentifiers) {
  struct Case {
    const char* word;
    const char* identifier;
  };
  // A letter is upper-case at the start, after an underscore, after a digit, and where it already
  // is so after a lower-case letter; other letters become lower-case. CURVE3D therefore gives the
  // same Curve3D as CURVE_3D, while POLYLINEFORM has no mark inside it and gives Polylineform, a
  // different name from PolylineForm. The accented row shows that the case mapping reaches beyond
  // ASCII.
  const Case cases[] = {
      {"POLYLINE_FORM", "PolylineForm"},
      {"CURVE_3D", "Curve3D"},
      {"CURVE3D", "Curve3D"},
      {"curve3d", "Curve3D"},
      {"PCURVE_S1", "PcurveS1"},
      {"PCURVES1", "Pcurves1"},
      {"SURF_OF_LINEAR_EXTRUSION", "SurfOfLinearExtrusion"},
      {"TRUE", "True"},
      {"T", "T"},
      {"POLYLINEFORM", "Polylineform"},
      {"PolylineForm", "PolylineForm"},
      {"_lead__and_trail_", "LeadAndTrail"},
      {"3D", "3D"},
      {"\xC3\x89TAT_\xC3\xA9t\xC3\xA9", "\xC3\x89tat\xC3\x89t\xC3\xA9"},  // ÉTAT_été -> ÉtatÉté
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(enumeration_identifier(c.word), c.identifier);
  }
}

// The six message forms, as the field readers produce them.
TEST(StepValues, FieldReadersAcceptAndRefuse) {
  EXPECT_EQ(read_real(value("3")).value(), 3.0);
  EXPECT_EQ(read_real(value("-2.5")).value(), -2.5);
  EXPECT_EQ(read_integer(value("42")).value(), 42);
  EXPECT_EQ(read_string(value("''")).value(), "");
  EXPECT_TRUE(read_boolean(value(".T.")).value());
  EXPECT_TRUE(read_boolean(value(".TRUE.")).value());
  EXPECT_FALSE(read_boolean(value(".F.")).value());
  EXPECT_FALSE(read_boolean(value(".FALSE.")).value());
  // Both .TRUE. and .true. have the identifier True, which is among the names the logical reader
  // expects. The boolean reader is stricter and refuses the lower-case word, as the table below
  // shows.
  EXPECT_EQ(read_logical(value(".TRUE.")).value(), step_types::Logical::True);
  EXPECT_EQ(read_logical(value(".true.")).value(), step_types::Logical::True);
  EXPECT_EQ(read_logical(value(".U.")).value(), step_types::Logical::Unknown);
  EXPECT_EQ(read_logical(value(".UNKNOWN.")).value(), step_types::Logical::Unknown);
  EXPECT_EQ(read_logical(value(".F.")).value(), step_types::Logical::False);
  // An unset or omitted value is a success holding an empty optional here, whereas the plain
  // string reader refuses $.
  EXPECT_FALSE(read_optional_string(value("$")).value().has_value());
  EXPECT_FALSE(read_optional_string(value("*")).value().has_value());
  EXPECT_EQ(read_optional_string(value("'d'")).value(), "d");

  struct Case {
    const char* what;
    std::string message;
  };
  // The real reader widens the integer 3 but does not unwrap a typed value such as
  // LENGTH_MEASURE(2.0). The integer reader refuses 3. although its value is whole: the written
  // form decides, not the number.
  const Case cases[] = {
      {"real from string", read_real(value("'2'")).error().message},
      {"real from map", read_real(value("LENGTH_MEASURE(2.0)")).error().message},
      {"integer from real", read_integer(value("3.")).error().message},
      {"integer from real with exponent", read_integer(value("1.E-7")).error().message},
      {"string from enumeration", read_string(value(".X.")).error().message},
      {"string from reference", read_string(value("#7")).error().message},
      {"string from unset", read_string(value("$")).error().message},
      {"string from list", read_string(value("(1)")).error().message},
      {"boolean from U", read_boolean(value(".U.")).error().message},
      {"boolean from lower-case true", read_boolean(value(".true.")).error().message},
      {"boolean from integer", read_boolean(value("1")).error().message},
      {"logical from unspecified", read_logical(value(".UNSPECIFIED.")).error().message},
      {"logical from reference", read_logical(value("#3")).error().message},
      {"logical from string", read_logical(value("'T'")).error().message},
      {"optional string from integer", read_optional_string(value("5")).error().message},
  };
  // Paired with the rows above by position, so a row added to one table needs its partner at the
  // same index in the other. Reals are written out in plain decimals here, 1.E-7 as 0.0000001. A
  // reference counts as an enum, and where names are compared it goes by the name Entity.
  const std::string expected[] = {
      "invalid type: string \"2\", expected f64",
      "invalid type: map, expected f64",
      "invalid type: floating point `3.0`, expected i64",
      "invalid type: floating point `0.0000001`, expected i64",
      "invalid type: enum, expected a string",
      "invalid type: enum, expected a string",
      "invalid type: Option value, expected a string",
      "invalid type: sequence, expected a string",
      "invalid type: enum, expected a boolean",
      "invalid type: enum, expected a boolean",
      "invalid type: integer `1`, expected a boolean",
      "unknown field `Unspecified`, expected one of `T`, `True`, `F`, `False`, `U`, `Unknown`",
      "unknown field `Entity`, expected one of `T`, `True`, `F`, `False`, `U`, `Unknown`",
      "invalid type: string \"T\", expected enum Logical",
      "invalid type: integer `5`, expected a string",
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].what);
    EXPECT_EQ(cases[i].message, expected[i]);
  }
}

TEST(StepValues, NamedEnumerations) {
  static constexpr std::string_view kForms[] = {"PolylineForm",  "CircularArc",   "EllipticArc",
                                                "ParabolicArc", "HyperbolicArc", "Unspecified"};
  const std::string_view expected = "enum BsplineCurveForm";
  // The result is the index in the name list, from 0 for PolylineForm to 5 for Unspecified, so
  // reordering the list changes the numbers a caller gets.
  EXPECT_EQ(read_enumeration(value(".POLYLINE_FORM."), kForms, expected).value(), 0u);
  EXPECT_EQ(read_enumeration(value(".UNSPECIFIED."), kForms, expected).value(), 5u);
  const std::string list =
      "one of `PolylineForm`, `CircularArc`, `EllipticArc`, `ParabolicArc`, `HyperbolicArc`, `Unspecified`";
  EXPECT_EQ(read_enumeration(value(".POLYLINEFORM."), kForms, expected).error().message,
            "unknown variant `Polylineform`, expected " + list);
  EXPECT_EQ(read_enumeration(value(".UNIFORM_KNOTS."), kForms, expected).error().message,
            "unknown variant `UniformKnots`, expected " + list);
  // A reference is looked up under a fixed name, Entity for #7 and ConstantValue for @NAME, and so
  // fails like an unknown word, with the list of names. The unset value is not looked up at all,
  // and its message uses the expected text the caller passed.
  EXPECT_EQ(read_enumeration(value("#7"), kForms, expected).error().message,
            "unknown variant `Entity`, expected " + list);
  EXPECT_EQ(read_enumeration(value("@NAME"), kForms, expected).error().message,
            "unknown variant `ConstantValue`, expected " + list);
  EXPECT_EQ(read_enumeration(value("$"), kForms, expected).error().message,
            "invalid type: Option value, expected enum BsplineCurveForm");
  // Two names are joined with "or", without the "one of" that introduces the longer list.
  static constexpr std::string_view kTwo[] = {"A", "B"};
  EXPECT_EQ(read_enumeration(value(".C."), kTwo, "enum AB").error().message,
            "unknown variant `C`, expected `A` or `B`");
}

TEST(StepValues, DescriptionsOfRefusedValues) {
  struct Case {
    const char* text;
    const char* description;
  };
  // The string row has two backslashes in the STEP text. The parser keeps both and the description
  // escapes each, which makes four, besides the escaped quote. A real keeps a decimal point even
  // when whole, so 2. cannot be mistaken for an integer and 1.E20 is written with its 21 digits
  // and ".0".
  const Case cases[] = {
      {"5", "integer `5`"},
      {"-12", "integer `-12`"},
      {"2.", "floating point `2.0`"},
      {"2.5", "floating point `2.5`"},
      {"1.E20", "floating point `100000000000000000000.0`"},
      {"'a\"b\\\\c'", "string \"a\\\"b\\\\\\\\c\""},
      {"A(1)", "map"},
      {"(1)", "sequence"},
      {".X.", "enum"},
      {"@3", "enum"},
      {"$", "Option value"},
      {"*", "Option value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(describe_parameter(value(c.text)), c.description);
  }
}

TEST(StepValues, TextForms) {
  // Unlike the descriptions above, this form tells $ (NotProvided) from * (Omitted), separates the
  // four kinds of reference, and writes very small and very large reals with an exponent. In
  // A((0.5)) the outer brackets belong to the typed value, the inner ones make the list.
  EXPECT_EQ(parameter_text(value("(1,2.,'ab',.METRE.,#12,@3,#N,@M,$,*,1.E-7,1.E16,A((0.5)))")),
            "List([Integer(1), Real(2.0), String(\"ab\"), Enumeration(\"METRE\"), Ref(Entity(12)), "
            "Ref(Value(3)), Ref(ConstantEntity(\"N\")), Ref(ConstantValue(\"M\")), NotProvided, Omitted, "
            "Real(1e-7), Real(1e16), Typed { keyword: \"A\", parameter: List([Real(0.5)]) }])");
  auto parsed = parse_step_text(test::step_file("#1=(NAMED_UNIT(*)SI_UNIT($,.METRE.));\n"));
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(record_text((*parsed)->data_sections[0][0].records),
            "[Record { name: \"NAMED_UNIT\", parameter: List([Omitted]) }, Record { name: \"SI_UNIT\", "
            "parameter: List([NotProvided, Enumeration(\"METRE\")]) }]");
}

// The first n characters of a text (whole UTF-8 characters).
std::string first_chars(const std::string& text, std::size_t n) {
  // Counts the characters begun so far. For "aéb" and n = 2 the loop counts a at byte 0 and é at
  // byte 1, skips byte 2, and at b (byte 3) finds two already seen, so it returns the first three
  // bytes.
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a character and must not be counted, or the cut could
    // fall inside one.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (seen++ == n) return text.substr(0, i);
  }
  return text;
}

// An instance's diagnostic text is the first n characters of its whole
// text, however many bytes they take: short and long, simple and complex,
// ASCII and with two- and four-byte characters before the cut, across it
// and after it.
TEST(StepValues, DiagnosticTextsAreTheirWholeTextsCut) {
  const std::string two = "\xC3\xA9";      // é
  const std::string four = "\xF0\x9F\x98\x80";  // U+1F600
  const std::string long_name(120, 'n');
  std::string wide_name;
  // Forty characters of four bytes are 160 bytes, so a cut at 80 bytes would keep only 20 of them.
  for (int i = 0; i < 40; ++i) wide_name += four;
  // Short elements of long characters: each list element is written whole,
  // so a text cut by bytes stops within the first n characters.
  std::string wide_list;
  // The 32 bytes are eight whole characters; a length that is not a multiple of four would split
  // one and leave invalid UTF-8 in the file.
  for (int i = 0; i < 8; ++i) wide_list += (i > 0 ? ",'" : "'") + wide_name.substr(0, 32) + "'";
  const std::string data = "#1=X('');\n"
                           "#2=MAPPED_ITEM('" + long_name + "',#40,#41);\n"
                           "#3=MAPPED_ITEM('" + wide_name + "',#40,#41);\n"
                           "#4=MAPPED_ITEM('ab" + two + "cd',(1,2,(3.5,'x')),.E.);\n"
                           "#5=(A('" + two + "')B((#1,#2))C('" + long_name + "'));\n"
                           "#6=(A(1.5,2.25,#3,.F.,$)B('" + wide_name + "'));\n"
                           "#7=(GEOMETRIC_REPRESENTATION_CONTEXT(2)PARAMETRIC_REPRESENTATION_CONTEXT()"
                           "REPRESENTATION_CONTEXT('2D SPACE',''));\n"
                           "#8=X('" + std::string(70, 'a') + four + four + std::string(20, 'b') + "');\n"
                           "#9=X((" + wide_list + "));\n";
  auto parsed = parse_step_text(test::step_file(data));
  ASSERT_TRUE(parsed.has_value());
  for (const EntityInstance& instance : (*parsed)->data_sections.at(0)) {
    // The reference text is built in full, from the record list for a complex instance and from
    // the single record for a simple one. The cut text must agree with it at each limit, including
    // limits past its end, where first_chars returns the text whole.
    const std::string whole =
        instance.is_complex ? record_text(instance.records) : component_text(instance.records.front());
    for (const std::size_t n : {std::size_t{1}, std::size_t{40}, std::size_t{80}, std::size_t{300}}) {
      SCOPED_TRACE(::testing::Message() << "#" << instance.id << " to " << n);
      EXPECT_EQ(diagnostic_text(instance, n), first_chars(whole, n));
    }
  }
}

TEST(StepValues, EntityReferenceLists) {
  // The ids come back in the order written, not sorted, and an empty list is a valid result rather
  // than a refusal.
  EXPECT_EQ(read_entity_reference_list(value("(#1,#5,#3)")), (std::vector<std::uint64_t>{1, 5, 3}));
  EXPECT_EQ(read_entity_reference_list(value("()")), std::vector<std::uint64_t>{});
  // One item that is not a plain entity reference refuses the whole list: (#1,@2) does not give
  // {1}. A lone #1 is not taken as a list of one.
  for (const char* refused : {"(#1,@2)", "(#1,#N)", "(#1,3)", "(#1,$)", "(#1,A(#2))", "#1", "$"}) {
    SCOPED_TRACE(refused);
    EXPECT_FALSE(read_entity_reference_list(value(refused)).has_value());
  }
}

}  // namespace
}  // namespace lv::io
