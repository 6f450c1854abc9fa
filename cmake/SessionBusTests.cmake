# Registers a Qt Test program that talks to the session D-Bus twice: `<prefix>_session` runs it
# with "--session" inside a private session bus (dbus-run-session; skipped where that is not
# installed), `<prefix>_no_bus` with "--no-bus" where the session bus address leads nowhere. Both
# run offscreen.
function(orv_add_session_bus_tests prefix target)
    add_test(NAME ${prefix}_session
             COMMAND sh -c "command -v dbus-run-session >/dev/null || { echo 'SKIP: dbus-run-session is not installed'; exit 77; }; exec dbus-run-session -- \"$0\" --session"
                     $<TARGET_FILE:${target}>)
    set_tests_properties(${prefix}_session PROPERTIES
        ENVIRONMENT QT_QPA_PLATFORM=offscreen SKIP_RETURN_CODE 77 LABELS dbus TIMEOUT 60)

    add_test(NAME ${prefix}_no_bus COMMAND ${target} --no-bus)
    set_tests_properties(${prefix}_no_bus PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/orvane-test-bus"
        LABELS dbus TIMEOUT 60)
endfunction()
