# Authenticode signatures on the Windows programs and the setup. KORVALE_AUTHENTICODE_SIGNER names
# a program that signs the file it is given in place (scripts/authenticode-sign, which takes the
# certificate from the environment); empty leaves everything unsigned.
set(KORVALE_AUTHENTICODE_SIGNER "" CACHE FILEPATH
    "Program that signs a Windows program in place (empty: programs stay unsigned)")

# korvale_authenticode_sign(<target>): signs the target's file each time it is linked.
function(korvale_authenticode_sign target)
  if(NOT WIN32 OR NOT KORVALE_AUTHENTICODE_SIGNER)
    return()
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
                     COMMAND "${KORVALE_AUTHENTICODE_SIGNER}" "$<TARGET_FILE:${target}>"
                     COMMENT "Signing $<TARGET_FILE_NAME:${target}>"
                     VERBATIM)
endfunction()
