#pragma once
// Features that rework the faces of an existing body: shell and draft, and
// the direct face edits (delete, offset and move faces, resize holes). All of
// them pick faces with a face selector and name the body with `target`.

#include <optional>
#include <string>

#include "core/part/features/record_io.hpp"
#include "core/part/features/shared_members.hpp"

namespace lv::part {

// The shell feature's record, not the boundary-representation shell.
struct Shell {
  Expr thickness;
  std::optional<FaceSelector> open_faces;
  std::optional<std::string> target;
  friend bool operator==(const Shell&, const Shell&) = default;
};

struct Draft {
  FaceSelector faces;
  Expr angle;
  std::optional<SignedAxis> pull;
  std::optional<Expr> neutral;
  std::optional<std::string> target;
  friend bool operator==(const Draft&, const Draft&) = default;
};

struct DeleteFace {
  FaceSelector faces;
  std::optional<std::string> target;
  friend bool operator==(const DeleteFace&, const DeleteFace&) = default;
};

struct OffsetFace {
  FaceSelector faces;
  Expr distance;
  std::optional<bool> tangent;
  std::optional<std::string> target;
  friend bool operator==(const OffsetFace&, const OffsetFace&) = default;
};

struct MoveFace {
  FaceSelector faces;
  std::optional<ExprPoint3> direction;
  Expr distance;
  std::optional<bool> tangent;
  std::optional<std::string> target;
  friend bool operator==(const MoveFace&, const MoveFace&) = default;
};

struct ResizeHole {
  FaceSelector faces;
  Expr diameter;
  std::optional<std::string> target;
  friend bool operator==(const ResizeHole&, const ResizeHole&) = default;
};

JsonResult<Shell> read_shell(const json::JsonValue& v);
JsonResult<Draft> read_draft(const json::JsonValue& v);
JsonResult<DeleteFace> read_delete_face(const json::JsonValue& v);
JsonResult<OffsetFace> read_offset_face(const json::JsonValue& v);
JsonResult<MoveFace> read_move_face(const json::JsonValue& v);
JsonResult<ResizeHole> read_resize_hole(const json::JsonValue& v);
void write_shell_members(json::JsonWriter& w, const Shell& s);
void write_draft_members(json::JsonWriter& w, const Draft& d);
void write_delete_face_members(json::JsonWriter& w, const DeleteFace& d);
void write_offset_face_members(json::JsonWriter& w, const OffsetFace& o);
void write_move_face_members(json::JsonWriter& w, const MoveFace& m);
void write_resize_hole_members(json::JsonWriter& w, const ResizeHole& r);

}  // namespace lv::part
