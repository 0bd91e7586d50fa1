<?php
// Installs WordPress into an empty database through its own installer function, as the
// installation page does after its form: php install.php SITE_ROOT DB_PORT
$mysqli = new mysqli( '127.0.0.1', 'root', '', '', (int) $argv[2] );
if ( ! $mysqli->query( 'CREATE DATABASE IF NOT EXISTS wordpress CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci' ) ) {
	fwrite( STDERR, $mysqli->error . "\n" );
	exit( 1 );
}
$mysqli->close();

define( 'WP_INSTALLING', true );
require $argv[1] . '/wp-load.php';
// The installer mails the new administrator; there is no mail here.
function wp_new_blog_notification() {}
require_once ABSPATH . 'wp-admin/includes/upgrade.php';

$result = wp_install( 'Mossgrove 测试站', 'admin', 'admin@example.invalid', false, '', 'admin-password-1' );
// A second writer who is not an administrator, for posts written in another name.
$writer = wp_insert_user( array( 'user_login' => 'writer', 'user_pass' => 'writer-password-1', 'role' => 'author', 'display_name' => '茶编辑' ) );
if ( empty( $result['user_id'] ) || is_wp_error( $writer ) ) {
	fwrite( STDERR, "install failed\n" );
	exit( 1 );
}
echo "installed\n";
