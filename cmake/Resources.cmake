# Gives an executable its resources: the files a manifest lists (see tools/ResourceManifest.h) are
# packed into an ELF section ".rsrc" that is added to the linked executable, where the platform's
# resource functions find it. The section is not loaded into memory with the program; it is read
# from the file. A built executable's settings block can be replaced later with
# `settingsblock --replace EXECUTABLE VALUES`.
function(launcher_embed_resources target manifest)
  get_filename_component(manifest ${manifest} ABSOLUTE)
  set(section ${CMAKE_CURRENT_BINARY_DIR}/${target}.rsrc)
  add_custom_command(OUTPUT ${section}
    COMMAND rcpack ${manifest} ${section} --depfile ${section}.d
    DEPENDS rcpack ${manifest}
    DEPFILE ${section}.d
    COMMENT "Packing the resources of ${target}"
    VERBATIM)
  add_custom_target(${target}_resources DEPENDS ${section})
  add_dependencies(${target} ${target}_resources)
  # A changed section links the executable again, which adds the new section afresh.
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${section})
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} --add-section .rsrc=${section} --set-section-flags .rsrc=contents,readonly
            $<TARGET_FILE:${target}>
    VERBATIM)
endfunction()
