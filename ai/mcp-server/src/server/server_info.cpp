/*
 * Supplies the description a client receives when it connects, above all the instruction text that
 * teaches a model to use the tools. There are two texts: a full one handed out as written, and a
 * compact one kept as a template whose markers are replaced by JSON from separate constants.
 * server_info() picks one by profile and fills in the remaining members the same way for both. The
 * template, the markers and the JSON can also be read separately. The shared state is all
 * constant, so calls need no order and do not affect each other.
 */
#include "ai/mcp-server/src/server/server_info.hpp"

namespace lv::mcp {

namespace {

// Sent word for word: no marker is looked for here, so an "@" would stay as it is. The raw string
// ends at the first closing parenthesis followed directly by a double quote, so the text must not
// contain that pair. It starts right after the opening parenthesis, without a leading line break,
// and ends with one. Tool names, topics and argument names are plain text here, so renaming one
// elsewhere does not change it in this text and the two have to be edited together.
constexpr std::string_view kFullInstructions =
    R"(Lumovessa is a desktop CAD application running on the user's computer; these tools control the user's open Lumovessa window, so the user watches everything you do.

Use these tools for CAD work (parts, assemblies, drawings, STEP files, 3D-printable models) rather than writing CAD scripts, unless the user explicitly asks for a script: with the tools you can see, measure and fix your own result, and the user gets an editable parametric model, STEP export and manufacturability checks, all on their own computer.

Start with lumovessa_status. If it says Lumovessa is not running, ask the user to open it and do not retry in a loop.

Big changes can take minutes. Pass a unique request_id to modelling calls. A call that answers still_running or times out is NOT rolled back: never send it again; wait for it with operation_status (lumovessa_status lists running changes under busy).

Units are millimetres (areas mm², volumes mm³) and degrees. Z is up. The front view looks along +Y (the camera stands at -Y), so +X points right and +Z up.

Never guess ids: model ids come from lumovessa_status, list_models, new_part or open_step_file; feature, parameter and body ids from get_part. Model ids are never reused: after Lumovessa restarts, ids from before name nothing; lumovessa_status says so and lists the unsaved work that can be recovered.

request_id: your own unique id for a change; the same call sent again with it returns the first call's result instead of changing the model twice. A call with wrong arguments comes back as an error result that says what to fix. A boolean left out is false unless its description says otherwise.

Files: save_part, export_model, export_drawing and report_path take absolute paths ("~/" works) in the user's home or temporary folder or a root your client declares, and write only when the user asks or agrees. An existing file is replaced only when it is the same kind of file and you pass overwrite: true after asking the user.

You cannot see the user's screen. Call render_views after opening or changing anything, and use numbers (bbox, volume, mass_properties, measure) for anything quantitative. render_views shows one model (model_id, by default the active one), so other open models stay out of the images: never close them for a clean render (scene: true shows everything; isolate and hide pick bodies for one render without changing what the user sees).

"This face" or "the selected edge" means get_selection. measure gives exact lengths, radii, areas, distances and angles of selected items. set_selection highlights something in the user's window.

check_design analyses manufacturability for a process (cnc, print_fdm, print_sla, injection, sheet_metal, general). Run it when a design is done or when the user asks whether it can be made; explain the issues, propose fixes and ask before changing the design, then check again. It also flags a body made of disconnected pieces.

prepare_bug_report: gather what happened, what was expected and the steps, call it and show the user the draft. It only drafts the report and opens the user's mail application; the user attaches the report and sends it. Never claim that a report was sent.

analyze_surfaces measures continuity per edge (G0 gap, G1 tangent angle, G2 curvature), ripples and slivers of styled surfaces; set_display_mode zebra or curvature with render_views shows them. The numbers are necessary but not sufficient for "class A", so always show the renders too (modeling_reference topic "surface_analysis").

Viewing: open_step_file opens STEP files (.step, .stp) and Lumovessa parts (.lvcad), assemblies (.lvasm) and drawings (.lvdrw); get_model_info inspects them; render_views also takes custom directions ({"from": [x,y,z]}), sections and a perspective projection; set_view, set_display_mode and fit_view change what the user sees.

Parametric modelling (text-to-CAD, image-to-CAD, edits) works on parts (kind "part"):
1. Plan the features and key dimensions; confirm vague ones with the user.
2. new_part, or get_part for an open part; read modeling_reference once before the first batch.
3. Make a named parameter for every key dimension and use expressions such as "width/2 - margin" in features.
4. apply_operations in small batches, with an explicit id for every new feature.
5. Check every batch: every feature ok, bbox size, volume; then render_views, and mass_properties for exact numbers.
6. After a failed batch nothing changed: fix the operation named by opIndex/featureId and send it again. undo reverts the last committed step, set_rollback rolls the history back, rebuild_part regenerates (force re-reads linked files).
7. Prefer set_parameters for changes of size.
8. Prefer parallel/plane/normal/type/radius selectors over near/ids; sketch on a face with plane {"face": {...}}; check edits of user-drawn constrained sketches with solve_sketch; the sketch tools and DXF import are in modeling_reference topics "constraints" and "sketch_tools".
9. save_part (.lvcad) and export_model (STEP/STL/3MF/OBJ, or one sketch as DXF) as Files above says.
10. Image-to-CAD: place the photo or drawing as a reference image (add_reference on the plane it was taken from, for example XZ for a front view), calibrate its scale with a known dimension (update_reference calibration), sketch over it and compare with render_views include_references: true (topic "references").

Assemblies (kind "assembly", .lvasm): build the parts first, then new_assembly and apply_assembly_operations (add_component, add_mate with the mate types coincident, concentric, distance, angle, parallel, gear, rack_pinion, cam, symmetric, width, limits with min/max, ...; a saved .lvasm as a component is a rigid sub-assembly). Mate references use the part's own coordinates. Read topic "assemblies" first; mate_options suggests mate types. Check the solve status and degrees of freedom after each batch, then check_interference and assembly_bom. solve_assembly with a drag tests how a mechanism moves without committing anything. undo/redo, save_part (.lvasm), export_model and mass_properties work on assemblies too.

Imported STEP models (kind "imported") can only be viewed and measured until convert_to_part makes an editable part whose base feature holds the solids. recognize_features lists holes (diameter, through or blind), bosses, fillets and chamfers with face ids and points; apply_operations then edits them with delete_face, resize_hole, offset_face and move_face or any regular feature (topic "imported"). Export the result with export_model (STEP).

Materials and looks: list_materials shows the engineering library (density, modulus, strength); set_material assigns a material to a part, a body or an assembly component (mass_properties, the bill of materials and drawings then report mass); set_appearance changes the colour and finish (polished, brushed, satin, matte, glossy, textured) of the part, a body or selected faces, for display only; render_views quality "render" makes a product shot (topic "materials").

2D drawings: new_drawing makes a dimensioned drawing (views with hidden lines, title block) of a part, an assembly (with a bill-of-materials table and balloons) or an imported STEP model; get_drawing lists the views' edge ids for dimensions; apply_drawing_operations edits views, sheets, dimensions (tolerances, fits, ordinate sets), geometric tolerances, surface finish, balloons, notes and the title block; export_drawing writes PDF (every sheet), DXF or SVG; save_part with a .lvdrw path saves the drawing. Drawings follow later changes of their source (topic "drawings").
)";

// Plain ASCII: small local models read it. Every "@" marks a placeholder.
constexpr std::string_view kCompactTemplate =
    R"(Lumovessa tools (compact set). They control the user's open Lumovessa window. Units: mm and degrees, Z is up.

RULES
1. Act, do not only plan. Say one short sentence, then call a tool through the tool-calling interface. Never type a tool call as text. Keep going until the part is built and checked.
2. Start with new_part. Its answer says "Created part" and the model id ("m1" in the example below). Use exactly that text as model_id in every later call, never the part's name. For a part not created in this conversation, call list_models first.
3. Build step by step: set_parameters once with all key sizes, then one add_feature call per feature, in the order sketch, extrude, holes, fillets, each with an id. Wherever a size appears, use a parameter name (a number or a quoted expression such as "width/2-margin"), never a typed number that has a parameter.
4. After the features, call get_part: every feature ok, bodyCount at least 1, bbox size and volume as intended.
5. A failed call changes nothing. Read the error, change the call and retry; never resend the same call. "operation" ("cut" or "add") goes inside the feature; the first solid needs none.
6. Never export_model or save_part a part without a body or with an ERROR feature. Export needs an absolute path. Export only when asked.
7. Change sizes later with set_parameters {model_id, values:{"thickness":15}}. For weight: set_material {model_id, material:"aluminium_6061"}, then mass_properties {model_id}.
8. Finish with render_views {model_id}. Answer with the real numbers from get_part / mass_properties. Say so when bodyCount is 0 or a feature has ERROR; never claim success.

WORKED EXAMPLE: an 80 x 50 x 8 plate with four 6 mm holes, 10 mm from the edges.
1. new_part {"name":"Plate"} -> "Created part ... model_id m1"
2. set_parameters {"model_id":"m1","values":@PARAMS@}
3. add_feature {"model_id":"m1","feature":@SKETCH@}
4. add_feature {"model_id":"m1","feature":@EXTRUDE@}
5. add_feature {"model_id":"m1","feature":@HOLES@}
6. get_part {"model_id":"m1"} -> features base_sk, base and holes ok (holes: 4 holes), bodyCount 1, bbox size [80,50,8], volume about 31095 (= 80*50*8 - 4*pi*3^2*8).
The same plate as one all-or-nothing call:
apply_operations @EXAMPLE@

FEATURE FORMS (the "feature" argument of add_feature; any number may be a parameter expression)
- sketch: {"id":"s1","type":"sketch","plane":{"base":"XY"},"profiles":[{"kind":"rect","center":[0,0],"width":60,"height":40},{"kind":"circle","center":[0,0],"radius":5}]}. A profile inside another one becomes a hole.
- planes: XY extrudes up (+Z), XZ toward -Y, YZ toward +X. {"base":"XY","offset":10} moves the plane along its normal. On a body face: {"face":{"plane":"max_z"}}.
- extrude: {"id":"e1","type":"extrude","sketch":"s1","distance":10}, optional "direction":"reverse" or "symmetric", optional "operation":"add" or "cut" (add is the default after the first body). A cut sketched on the top face needs "direction":"reverse".
- box: {"id":"b1","type":"box","size":[20,20,5],"corner":[0,0,0],"operation":"add"}; cylinder: {"id":"c1","type":"cylinder","radius":4,"height":20,"base":[0,0,0],"operation":"cut"}. A cut must overlap the body.
- revolve: {"id":"r1","type":"revolve","sketch":"s1","axis":{"origin":[0,0],"direction":[0,1]},"angle":360}
- hole: {"id":"h1","type":"hole","plane":{"base":"XY","offset":"thickness"},"points":[[10,10],[-10,10]],"diameter":5,"through":true}; or "symmetric":{"x":20,"y":15} for four holes mirrored about the origin; "depth":6 instead of "through".
- fillet: {"id":"f1","type":"fillet","edges":{"parallel":"Z"},"radius":3}; chamfer: {"id":"c2","type":"chamfer","edges":{"plane":"max_z"},"distance":1}. Edge selectors: "parallel" (X, Y, Z), "plane" (max_z, min_x, ...), "all":true, optional "type" ("line" or "circle"). Round the outer corners before adding holes.
- shell: {"id":"sh","type":"shell","thickness":2,"openFaces":{"plane":"max_z"}}
- linear_pattern: {"id":"lp","type":"linear_pattern","features":["h1"],"direction":[1,0,0],"count":4,"spacing":15}; circular_pattern: {"id":"cp","type":"circular_pattern","features":["h1"],"axis":{"origin":[0,0,0],"direction":[0,0,1]},"count":6}
- apply_operations ops: {"op":"update_feature","id":"e1","patch":{"distance":12}} and {"op":"delete_feature","id":"f1"}.
More detail: modeling_reference {"topic":"features"}.
)";

// The argument of set_parameters in step 2 of the worked example. The later steps refer to these
// five names, and the results promised in step 6 follow from these values: the plate is 80*50*8 =
// 32000, the four holes take 4*pi*3^2*8 = about 905, which leaves about 31095. Changing a value
// here means changing the template's title line, its bbox and its volume, and the copy of the
// values in kExample.
constexpr std::string_view kParams = R"({"width":80,"depth":50,"thickness":8,"hole_d":6,"margin":10})";
// In "width":"width" the first is the member of the rectangle and the second the parameter it
// takes its size from. The rectangle is centred on the origin, so with 80 and 50 it runs from -40
// to 40 in X and from -25 to 25 in Y; the mirrored hole positions in kHoles depend on that
// centring. The id "base_sk" is what kExtrude names as its sketch.
constexpr std::string_view kSketch =
    R"({"id":"base_sk","type":"sketch","plane":{"base":"XY"},"profiles":[{"kind":"rect","center":[0,0],"width":"width","height":"depth"}]})";
// Needs the sketch "base_sk", so it comes after it in both forms of the example. It has no
// "operation" because, as rule 5 of the template says, the first solid needs none. The distance is
// the parameter "thickness", which gives a plate from Z 0 to 8, since the template says that XY
// extrudes up.
constexpr std::string_view kExtrude = R"({"id":"base","type":"extrude","sketch":"base_sk","distance":"thickness"})";
// The plane is raised by "thickness" to lie on the top of the plate. The offsets are worked out
// from the parameters: x is 80/2-10 = 30 and y is 50/2-10 = 15, and mirroring about the origin
// gives holes at (30,15), (-30,15), (30,-15) and (-30,-15). Each centre is thus 10 mm from two
// edges. The expressions follow later changes of width, depth or margin, as rule 3 of the template
// asks; fixed numbers would not.
constexpr std::string_view kHoles =
    R"({"id":"holes","type":"hole","plane":{"base":"XY","offset":"thickness"},"symmetric":{"x":"width/2-margin","y":"depth/2-margin"},"diameter":"hole_d","through":true})";
// The same plate as one call: five set_parameter operations with the values of kParams, then three
// add_feature operations whose features repeat kSketch, kExtrude and kHoles character for
// character. They are copies, not built from those constants, so an edit to one has to be made in
// the other as well, or the two forms of the example would describe different plates. The
// parameters come first because the features name them, and the sketch comes before the extrude
// that uses it.
constexpr std::string_view kExample =
    R"({"model_id":"m1","operations":[{"op":"set_parameter","name":"width","value":80},{"op":"set_parameter","name":"depth","value":50},{"op":"set_parameter","name":"thickness","value":8},{"op":"set_parameter","name":"hole_d","value":6},{"op":"set_parameter","name":"margin","value":10},{"op":"add_feature","feature":{"id":"base_sk","type":"sketch","plane":{"base":"XY"},"profiles":[{"kind":"rect","center":[0,0],"width":"width","height":"depth"}]}},{"op":"add_feature","feature":{"id":"base","type":"extrude","sketch":"base_sk","distance":"thickness"}},{"op":"add_feature","feature":{"id":"holes","type":"hole","plane":{"base":"XY","offset":"thickness"},"symmetric":{"x":"width/2-margin","y":"depth/2-margin"},"diameter":"hole_d","through":true}}]})";

// The views point to string literals, so they stay valid for the whole run. The length 5 is part
// of the return type of compact_placeholders() in the header, so a new marker means changing it
// there, here and in the definition below. Each marker must also occur in the template to have an
// effect; a missing one is passed over without an error.
constexpr Placeholder kPlaceholders[5] = {
    {"@PARAMS@", kParams}, {"@SKETCH@", kSketch}, {"@EXTRUDE@", kExtrude}, {"@HOLES@", kHoles}, {"@EXAMPLE@", kExample}};

}  // namespace

std::string_view full_instructions() { return kFullInstructions; }
// Gives the text with its markers still in place. A client should get compact_instructions()
// instead, which has them filled in.
std::string_view compact_instructions_template() { return kCompactTemplate; }
// Returned as a reference to the array, not as a pointer, so that a caller keeps the length and
// can loop over it directly.
const Placeholder (&compact_placeholders())[5] { return kPlaceholders; }

// Replaces the markers one after another, each time over the whole text. The order does not
// matter: none of the JSON texts contains an "@", so an inserted text can neither hold a later
// marker nor form one with its surroundings. That has to stay true for new JSON texts.
std::string compact_instructions() {
  std::string text(kCompactTemplate);
  for (const Placeholder& p : kPlaceholders) {
    // The search goes on behind the inserted text, not behind the old marker, so what was just
    // inserted is not searched again. For "@PARAMS@" found at position p, 8 characters give way to
    // 60 and the next search starts at p + 60. Repeated markers are all replaced. A marker must
    // not be empty, since find() would then match at every position and the loop would not move
    // on.
    for (std::size_t at = text.find(p.marker); at != std::string::npos; at = text.find(p.marker, at + p.json.size())) {
      text.replace(at, p.marker.size(), p.json);
    }
  }
  return text;
}

// The profile decides the instructions alone: name, title, version, protocol version and the two
// capabilities are equal for every profile. The description owns its instruction text, so the
// caller may change or move it without touching the constants.
protocol::ServerDescription server_info(ToolProfile profile) {
  protocol::ServerDescription d;
  d.name = kServerName;
  d.title = std::string(kServerTitle);
  d.version = kServerVersion;
  d.protocol_version = protocol::kLatestProtocolVersion;
  d.tools = true;
  d.resources = true;
  // Only Core gets the compact text. Any other profile value falls to the full one, so a profile
  // added later receives the full instructions unless it is named here.
  d.instructions = profile == ToolProfile::Core ? compact_instructions() : std::string(kFullInstructions);
  return d;
}

}  // namespace lv::mcp
