# A fifo with no writer: opening it must neither wait nor read.
execute_process(COMMAND mkfifo ${WORK_DIR}/KVY.csV COMMAND_ERROR_IS_FATAL ANY)
