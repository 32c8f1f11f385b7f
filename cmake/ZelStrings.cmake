# zel_string_table(TARGET TABLE.txt)
# Compiles a numbered text table (lines "<number> <text>") into TARGET's own file, in the ELF
# section ".zel_strings", where zel::StringTable::loadFromFile finds it. Every program and
# component that shows numbered texts calls this once for its own table.
function(zel_string_table target table)
  get_filename_component(abs ${table} ABSOLUTE)
  string(MAKE_C_IDENTIFIER "zel_strings_${target}" sym)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_strings.cpp)
  add_custom_command(OUTPUT ${out}
    COMMAND zelstrtab ${abs} ${out} ${sym}
    DEPENDS zelstrtab ${abs}
    COMMENT "String table of ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
  # Compiled on its own: in a batch, the table's declaration in a header comes before this
  # definition, which clang refuses to give its section then.
  set_source_files_properties(${out} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()
