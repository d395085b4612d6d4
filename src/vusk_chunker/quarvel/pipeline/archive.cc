// extract_archive: the input ZIP archive into (content, tables, metadata).
#include "common/text_format.h"
#include "quarvel/pipeline/constants.h"
#include "quarvel/pipeline/stages.h"
#include "quarvel/run/conversions.h"

namespace vusk::quarvel::pipeline {

namespace {

py::object os_path(const Namespace& ns) { return ns.get(names::kOs).attr("path"); }

py::object join_path(const Namespace& ns, py::handle dir, py::handle name) { return os_path(ns).attr("join")(dir, name); }

bool exists(const Namespace& ns, py::handle path) { return is_true(os_path(ns).attr("exists")(path)); }

// with open(path, "r", encoding=encoding) as f: return f.read()
py::object read_text(const Namespace& ns, py::handle path, const char* encoding) {
  py::object file = ns.get(names::kOpen)(path, "r", py::arg("encoding") = encoding);
  py::object content;
  try {
    content = file.attr("read")();
  } catch (py::error_already_set&) {
    file.attr("close")();
    throw;
  }
  file.attr("close")();
  return content;
}

// The parts of a member's name that extraction keeps, as zipfile places a member on
// POSIX: split at "/", the parts that are empty, "." or ".." dropped.
py::list kept_parts(py::handle member) {
  py::str current = utf8(text::kCurrentDirPart);
  py::str parent = utf8(text::kParentDirPart);
  py::list parts;
  for (py::handle part : member.attr("split")(utf8(text::kMemberNameSeparator))) {
    if (!is_true(part) || part.equal(current) || part.equal(parent)) continue;
    parts.append(part);
  }
  return parts;
}

// The name test of the table reader: the prefix, then the suffix.
bool is_table_name(py::handle name) {
  return is_true(name.attr("startswith")(utf8(text::kTableFilePrefix))) &&
         is_true(name.attr("endswith")(utf8(text::kTableFileSuffix)));
}

// The table's number: int() of the name with every prefix and suffix removed; a name
// that int() refuses raises ValueError.
py::object table_number(const Namespace& ns, py::handle name) {
  py::str nothing = utf8("");
  py::object digits = name.attr("replace")(utf8(text::kTableFilePrefix), nothing)
                          .attr("replace")(utf8(text::kTableFileSuffix), nothing);
  return ns.get(names::kInt)(digits);
}

// No stage reads more than content.txt and the table files that read_tables takes,
// by the same test, so that a table name it skips is never unpacked either.
bool is_read(const Namespace& ns, const py::list& parts) {
  if (parts.size() == 1) return py::object(parts[0]).equal(utf8(text::kTextFileName));
  if (parts.size() != 2 || !py::object(parts[0]).equal(utf8(text::kTablesDirName))) return false;
  py::object name = parts[1];
  if (!is_table_name(name)) return false;
  try {
    table_number(ns, name);
  } catch (py::error_already_set& e) {
    // The reader skips such a file without opening it; any other error fails the
    // reader as well.
    if (!e.matches(ns.get(names::kValueError).ptr())) throw;
    return false;
  }
  return true;
}

// Where zipfile's extraction puts a member: the kept parts joined below dir, normalised.
py::object member_target(const Namespace& ns, py::handle dir, py::handle parts) {
  py::object os = ns.get(names::kOs);
  return os_path(ns).attr("normpath")(join_path(ns, dir, os.attr("sep").attr("join")(parts)));
}

// What zipfile's extraction does with a member, without its data: the missing folders
// above it made, a directory entry made a directory, any other member an empty file.
// Every name, and every clash of a file with a folder, comes out as a full unpacking
// gives it, and a member nobody reads costs no disk however large it inflates.
void make_unread_member(const Namespace& ns, py::handle dir, py::handle parts, bool is_dir) {
  py::object os = ns.get(names::kOs);
  py::object target = member_target(ns, dir, parts);
  py::object upper = os_path(ns).attr("dirname")(target);
  if (is_true(upper) && !exists(ns, upper)) os.attr("makedirs")(upper);
  if (is_dir) {
    if (!is_true(os_path(ns).attr("isdir")(target))) os.attr("mkdir")(target);
    return;
  }
  ns.get(names::kOpen)(target, "wb").attr("close")();
}

// archive.extract(member, dir). An error of the writing (a full disk, a file-size
// limit) carries no file name, so it is given the member's target, which
// hide_working_dir then shows as the member's name.
void extract_member(const Namespace& ns, py::handle archive, py::handle member, py::handle dir,
                    py::handle parts) {
  try {
    archive.attr("extract")(member, dir);
  } catch (py::error_already_set& e) {
    if (!e.matches(PyExc_OSError)) throw;
    py::object error = e.value();
    // An OSError without an errno would print its file name after "[Errno None] None".
    if (error.attr("filename").is_none() && !error.attr("errno").is_none()) {
      error.attr("filename") = member_target(ns, dir, parts);
    }
    throw;
  }
}

// archive.extractall(dir), member by member in its order, with only what is read
// unpacked.
void extract_members(const Namespace& ns, py::handle archive, py::handle dir) {
  for (py::handle member : archive.attr("namelist")()) {
    // The entry that extraction takes for a name: the last of that name.
    bool is_dir = is_true(archive.attr("getinfo")(member).attr("is_dir")());
    py::list parts = kept_parts(member);
    if (!is_dir && is_read(ns, parts)) {
      extract_member(ns, archive, member, dir, parts);
    } else {
      make_unread_member(ns, dir, parts, is_dir);
    }
  }
}

// with ZipFile(archive_path, "r") as archive: extract the members into dir; the comment
// stays readable after the archive is closed.
py::object unpack(const Namespace& ns, py::handle archive_path, py::handle dir) {
  py::object archive = ns.get(names::kZipfile).attr("ZipFile")(archive_path, "r");
  py::object entered = archive.attr("__enter__")();
  try {
    extract_members(ns, entered, dir);
  } catch (py::error_already_set& e) {
    py::object trace = e.trace() ? e.trace() : py::none();
    py::object suppress = archive.attr("__exit__")(e.type(), e.value(), trace);
    if (!is_true(suppress)) throw;
    return entered.attr("comment");
  }
  archive.attr("__exit__")(py::none(), py::none(), py::none());
  return entered.attr("comment");
}

py::dict read_tables(const Namespace& ns, py::handle dir) {
  py::dict tables;
  py::object tables_dir = join_path(ns, dir, utf8(text::kTablesDirName));
  if (!exists(ns, tables_dir)) return tables;
  for (py::handle name : ns.get(names::kOs).attr("listdir")(tables_dir)) {
    if (!is_table_name(name)) continue;
    try {
      py::object number = table_number(ns, name);
      tables[number] = read_text(ns, join_path(ns, tables_dir, name), text::kArchiveEncoding);
    } catch (py::error_already_set& e) {
      // A bad name or undecodable bytes skip one table; anything else is the archive's.
      if (!e.matches(ns.get(names::kValueError).ptr())) throw;
      ns.print(fill(text::kTableSkipNotice, {{"name", name}}));
    }
  }
  return tables;
}

void list_images(const Namespace& ns, py::handle dir, py::handle metadata) {
  py::object image_dir = join_path(ns, dir, utf8(text::kImageDirName));
  if (!exists(ns, image_dir)) return;
  py::list images;
  for (py::handle name : ns.get(names::kOs).attr("listdir")(image_dir)) {
    if (is_true(os_path(ns).attr("isfile")(join_path(ns, image_dir, name)))) images.append(name);
  }
  if (!images.empty()) {
    py::reinterpret_borrow<py::object>(metadata)[utf8(text::kImageFilesKey)] = images;
  }
}

// The comment as the one JSON object that holds the metadata; any other comment is
// refused by a message that names the comment.
py::object read_metadata(const Namespace& ns, py::handle archive_path, py::handle comment) {
  py::object path_text = ns.get(names::kStr)(archive_path);
  if (!is_true(comment)) raise_exception(fill(text::kCommentMissing, {{"path", path_text}}));
  py::object metadata;
  try {
    metadata =
        ns.get(names::kJson).attr("loads")(comment.attr("decode")(utf8(text::kArchiveEncoding)));
  } catch (py::error_already_set& e) {
    // Bytes that are not UTF-8 and text that is not JSON are both value errors; JSON
    // nested deeper than the reader goes is refused by the comment's name too.
    if (!e.matches(ns.get(names::kValueError).ptr()) && !e.matches(PyExc_RecursionError)) throw;
    raise_with_context(e, fill(text::kCommentNotJson,
                               {{"path", path_text}, {"error", run::error_str(ns, e.value())}}));
  }
  if (!PyDict_Check(metadata.ptr())) {
    py::object type_name = py::type::handle_of(metadata).attr("__name__");
    raise_exception(fill(text::kCommentNotObject, {{"path", path_text}, {"type", type_name}}));
  }
  return metadata;
}

py::tuple read_archive(const Namespace& ns, py::handle archive_path, py::handle dir) {
  py::object metadata = read_metadata(ns, archive_path, unpack(ns, archive_path, dir));

  py::object text_path = join_path(ns, dir, utf8(text::kTextFileName));
  if (!exists(ns, text_path)) {
    raise_exception(fill(text::kTextMissing, {{"path", ns.get(names::kStr)(archive_path)}}));
  }
  py::object content = read_text(ns, text_path, text::kArchiveEncoding);
  py::dict tables = read_tables(ns, dir);
  list_images(ns, dir, metadata);
  return py::make_tuple(content, tables, metadata);
}

// A named pipe without a writer would block the open for ever and a device can be
// endless, so only a regular file is read; a link counts as what it finally names.
// Checked before the working directory exists, so that nothing is left to remove.
void require_regular_file(const Namespace& ns, py::handle archive_path) {
  py::object path_text = ns.get(names::kStr)(archive_path);
  try {
    py::object mode = ns.get(names::kOs).attr("stat")(archive_path).attr("st_mode");
    py::object stat = steal(PyImport_ImportModule("stat"));
    if (is_true(stat.attr("S_ISREG")(mode))) return;
    raise_exception(fill(text::kNotRegularFile, {{"path", path_text}}));
  } catch (py::error_already_set& e) {
    // A missing or unreadable file fails here as its open would have.
    if (!is_ordinary(e)) throw;
    raise_with_context(
        e, fill(text::kExtractionError, {{"path", path_text}, {"error", run::error_str(ns, e.value())}}));
  }
}

// The working directory is never shown: a path inside it that an OSError of the
// unpacking or the reading names becomes the member's name ("/"-separated, relative to
// the directory) before the message is made.
void hide_working_dir(const Namespace& ns, py::error_already_set& e, py::handle dir) {
  if (!e.matches(PyExc_OSError)) return;
  py::object sep = ns.get(names::kOs).attr("sep");
  py::object normpath = os_path(ns).attr("normpath");
  // zipfile names a normalised path, the reading steps the joined one, and the folder
  // mkdtemp was given may hold "//" or "/.": both sides are compared normalised.
  py::object home = normpath(dir);
  py::object inside = home + sep;
  for (const char* field : {"filename", "filename2"}) {
    py::object path = e.value().attr(field);
    if (!PyUnicode_Check(path.ptr())) continue;
    py::object normal = normpath(path);
    if (!normal.equal(home) && !is_true(normal.attr("startswith")(inside))) continue;
    e.value().attr(field) = os_path(ns).attr("relpath")(normal, home).attr("replace")(
        sep, utf8(text::kMemberNameSeparator));
  }
}

void remove_dir(const Namespace& ns, py::handle dir) {
  if (exists(ns, dir)) ns.get(names::kShutil).attr("rmtree")(dir);
}

}  // namespace

py::tuple extract_archive(const Namespace& ns, py::handle archive_path) {
  if (!is_true(py::reinterpret_borrow<py::object>(archive_path)
                 .attr("endswith")(utf8(text::kArchiveSuffix)))) {
    raise_exception(fill(text::kWrongSuffix, {{"path", ns.get(names::kStr)(archive_path)}}));
  }
  require_regular_file(ns, archive_path);
  py::object dir =
      ns.get(names::kTempfile).attr("mkdtemp")(py::arg("prefix") = text::kWorkingDirPrefix);
  py::tuple result;
  try {
    try {
      result = read_archive(ns, archive_path, dir);
    } catch (py::error_already_set& e) {
      hide_working_dir(ns, e, dir);
      py::object path_text = ns.get(names::kStr)(archive_path);
      if (e.matches(ns.get(names::kZipfile).attr("BadZipFile").ptr())) {
        raise_with_context(e, fill(text::kBadArchive, {{"path", path_text}}));
      }
      if (!is_ordinary(e)) throw;
      raise_with_context(e, fill(text::kExtractionError,
                                 {{"path", path_text}, {"error", run::error_str(ns, e.value())}}));
    }
  } catch (py::error_already_set& pending) {
    // The directory goes on every way out; a failed removal replaces the error, as in
    // a `finally` block.
    try {
      remove_dir(ns, dir);
    } catch (py::error_already_set& removal) {
      PyException_SetContext(removal.value().ptr(), pending.value().inc_ref().ptr());
      throw;
    }
    throw;
  } catch (...) {
    remove_dir(ns, dir);
    throw;
  }
  remove_dir(ns, dir);
  return result;
}

}  // namespace vusk::quarvel::pipeline
