# A fifo with no reader: opening it for writing would wait.
execute_process(COMMAND mkfifo ${WORK_DIR}/ftn2 COMMAND_ERROR_IS_FATAL ANY)
