<?php
/**
 * Mossgrove receiving interface for WordPress.
 *
 * Put this file into the WordPress site root (next to wp-load.php) and set a secret key,
 * either here or, better, in wp-config.php:
 *
 *     define( 'MOSSGROVE_KEY', 'a long random text' );
 *
 * Requests (form fields from the query or the body; "do" says which, and without it a
 * request with "replyno" is a reply, any other a post):
 *   do=check  title                      answers "1" when a post with the title exists, else "0"
 *   do=post   title content ...          answers "[reply]postid=ID[/reply]"
 *   do=reply  postid content ...         answers "[ok]"
 * Every request carries key=the secret key and may declare its code page with charset=
 * (utf-8 by default; gbk, gb2312, gb18030 and big5 are converted to UTF-8 first).
 * The README's section "Publishing to WordPress" lists every field.
 * Anything that goes wrong is answered as one line beginning with "错误：", which the
 * program shows in its answers pane (信息栏-返回信息窗) beside the work log's verdict.
 */

// The key when wp-config.php does not define MOSSGROVE_KEY. Empty: every request is refused.
$mossgrove_key = '';

// WordPress adds slashes to the request arrays while it loads; the raw fields are taken first.
$mossgrove_raw = array_merge( $_GET, $_POST );

header( 'Content-Type: text/plain; charset=utf-8' );
header( 'Cache-Control: no-store' );

function mossgrove_answer( $text ) {
	echo $text;
	exit;
}

function mossgrove_fail( $text ) {
	mossgrove_answer( '错误：' . $text );
}

// The request's fields as UTF-8 strings; a field sent twice counts once (the body wins).
function mossgrove_fields( array $raw ) {
	$charset = isset( $raw['charset'] ) && is_string( $raw['charset'] ) ? strtolower( trim( $raw['charset'] ) ) : 'utf-8';
	$from    = array(
		'utf-8'   => 'UTF-8',
		'utf8'    => 'UTF-8',
		// GBK and GB2312 texts are subsets of GB18030; reading them as that also keeps the
		// characters a GBK table lacks.
		'gbk'     => 'GB18030',
		'gb2312'  => 'GB18030',
		'gb18030' => 'GB18030',
		'big5'    => 'CP950',
	);
	if ( ! isset( $from[ $charset ] ) ) {
		mossgrove_fail( '不支持的编码：' . $charset . '（可用 utf-8、gbk、gb2312、gb18030、big5）' );
	}
	$fields = array();
	foreach ( $raw as $name => $value ) {
		if ( ! is_string( $value ) ) {
			continue;
		}
		if ( 'UTF-8' !== $from[ $charset ] ) {
			$converted = @iconv( $from[ $charset ], 'UTF-8', $value );
			if ( false === $converted ) {
				mossgrove_fail( '参数 ' . $name . ' 不是有效的 ' . $charset . ' 编码文字' );
			}
			// Characters the code page cannot hold arrive as "&#N;", as a browser sends
			// them from a form on such a page; WordPress stores UTF-8, so they become the
			// characters again. ASCII references are left alone: they may be meant literally.
			$value = preg_replace_callback(
				'/&#(?:[xX]([0-9a-fA-F]{1,6})|([0-9]{1,7}));/',
				function ( $m ) {
					$code = '' !== $m[1] ? hexdec( $m[1] ) : (int) $m[2];
					if ( $code < 0x80 || $code > 0x10FFFF || ( $code >= 0xD800 && $code <= 0xDFFF ) ) {
						return $m[0];
					}
					return html_entity_decode( '&#' . $code . ';', ENT_QUOTES | ENT_HTML5, 'UTF-8' );
				},
				$converted
			);
		} elseif ( ! preg_match( '//u', $value ) ) {
			mossgrove_fail( '参数 ' . $name . ' 不是有效的 UTF-8 文字，请在发布规则中选择“使用UTF-8”或加上 charset=gbk' );
		}
		$fields[ $name ] = $value;
	}
	return $fields;
}

function mossgrove_field( array $fields, $name, $default = '' ) {
	return isset( $fields[ $name ] ) ? trim( $fields[ $name ] ) : $default;
}

// A comma list ("," or the full-width "，"), blanks dropped.
function mossgrove_list( $text ) {
	$items = preg_split( '/[,，]/u', $text );
	return array_values( array_filter( array_map( 'trim', $items ), 'strlen' ) );
}

// "1" when a post of the type exists with exactly this title in one of the statuses.
function mossgrove_check( array $f ) {
	global $wpdb;
	$title = mossgrove_field( $f, 'title' );
	if ( '' === $title ) {
		mossgrove_fail( '缺少标题参数 title' );
	}
	$type     = mossgrove_field( $f, 'type', 'post' );
	$statuses = mossgrove_list( mossgrove_field( $f, 'status', 'publish,future,draft,pending,private' ) );
	if ( ! $statuses ) {
		mossgrove_fail( '参数 status 为空' );
	}
	// A title is stored as WordPress filters it for the writing user: one without the
	// right to post raw HTML gets "&" as "&amp;" and loses tags. The check looks for that
	// form too, or such a post would be published again on every run.
	wp_set_current_user( mossgrove_author( $f )->ID );
	$stored = wp_unslash( sanitize_post_field( 'post_title', wp_slash( $title ), 0, 'db' ) );

	$marks = implode( ',', array_fill( 0, count( $statuses ), '%s' ) );
	// BINARY: the table's collation would treat "Tea" and "tea", or trailing blanks, as equal.
	$sql = $wpdb->prepare(
		"SELECT ID FROM {$wpdb->posts} WHERE post_type = %s AND (BINARY post_title = BINARY %s OR BINARY post_title = BINARY %s) AND post_status IN ($marks) LIMIT 1",
		array_merge( array( $type, $title, $stored ), $statuses )
	);
	return $wpdb->get_var( $sql ) ? '1' : '0';
}

// The user who writes the post: the login named by "author", else the first administrator.
function mossgrove_author( array $f ) {
	$login = mossgrove_field( $f, 'author' );
	if ( '' === $login && defined( 'MOSSGROVE_AUTHOR' ) ) {
		$login = (string) MOSSGROVE_AUTHOR;
	}
	if ( '' !== $login ) {
		$user = get_user_by( 'login', $login );
		if ( ! $user ) {
			mossgrove_fail( '作者账号不存在：' . $login );
		}
		return $user;
	}
	$admins = get_users( array( 'role' => 'administrator', 'orderby' => 'ID', 'number' => 1 ) );
	if ( ! $admins ) {
		mossgrove_fail( '网站没有管理员账号，请用 author 参数指定作者' );
	}
	return $admins[0];
}

// Term ids of the category names, each created when the site lacks it.
function mossgrove_categories( $names ) {
	$ids = array();
	foreach ( mossgrove_list( $names ) as $name ) {
		$term = term_exists( $name, 'category' );
		if ( ! $term ) {
			$term = wp_insert_term( $name, 'category' );
			if ( is_wp_error( $term ) ) {
				mossgrove_fail( '分类 ' . $name . ' 无法建立：' . $term->get_error_message() );
			}
		}
		$ids[] = (int) $term['term_id'];
	}
	return $ids;
}

function mossgrove_is_picture( $url ) {
	return (bool) preg_match( '/\.(jpe?g|png|gif|webp)(\?.*)?$/i', $url );
}

// An attachment for a picture of the post. A file already in the uploads folder (placed
// there by FTP or by the program itself) is registered where it is; any other address is
// downloaded into the media library. Returns the attachment id or a WP_Error.
function mossgrove_attach( $url, $post_id ) {
	static $done = array();
	if ( isset( $done[ $url ] ) ) {
		return $done[ $url ];
	}
	require_once ABSPATH . 'wp-admin/includes/media.php';
	require_once ABSPATH . 'wp-admin/includes/file.php';
	require_once ABSPATH . 'wp-admin/includes/image.php';

	$uploads = wp_get_upload_dir();
	$base    = trailingslashit( $uploads['baseurl'] );
	if ( 0 === strpos( $url, $base ) ) {
		$relative = rawurldecode( substr( strtok( $url, '?#' ), strlen( $base ) ) );
		$path     = realpath( $uploads['basedir'] . '/' . $relative );
		$root     = realpath( $uploads['basedir'] );
		// Only real files below the uploads folder, never a path that climbs out of it.
		if ( $path && $root && 0 === strpos( $path, $root . DIRECTORY_SEPARATOR ) && is_file( $path ) ) {
			$type = wp_check_filetype_and_ext( $path, basename( $path ) );
			if ( ! $type['type'] || 0 !== strpos( $type['type'], 'image/' ) ) {
				return new WP_Error( 'mossgrove', '不是图片文件：' . $url );
			}
			$id = wp_insert_attachment(
				array(
					'post_mime_type' => $type['type'],
					'post_title'     => preg_replace( '/\.[^.]+$/', '', basename( $path ) ),
					'post_content'   => '',
					'post_status'    => 'inherit',
					'guid'           => $url,
				),
				$path,
				$post_id,
				true
			);
			if ( ! is_wp_error( $id ) ) {
				wp_update_attachment_metadata( $id, wp_generate_attachment_metadata( $id, $path ) );
			}
			return $done[ $url ] = $id;
		}
	}
	return $done[ $url ] = media_sideload_image( $url, $post_id, null, 'id' );
}

function mossgrove_post( array $f ) {
	$title   = mossgrove_field( $f, 'title' );
	$content = isset( $f['content'] ) ? $f['content'] : '';
	if ( '' === $title ) {
		mossgrove_fail( '标题不能为空（参数 title）' );
	}
	$author = mossgrove_author( $f );
	// Capabilities and the HTML filters of WordPress apply as for this user writing the post.
	wp_set_current_user( $author->ID );

	$status = mossgrove_field( $f, 'status', 'publish' );
	if ( ! in_array( $status, array( 'publish', 'draft', 'pending', 'private', 'future' ), true ) ) {
		mossgrove_fail( '不支持的文章状态：' . $status . '（可用 publish、draft、pending、private、future）' );
	}
	$type = mossgrove_field( $f, 'type', 'post' );
	if ( ! post_type_exists( $type ) ) {
		mossgrove_fail( '文章类型不存在：' . $type );
	}
	$post = array(
		'post_title'   => $title,
		'post_content' => $content,
		'post_excerpt' => mossgrove_field( $f, 'excerpt' ),
		'post_status'  => $status,
		'post_type'    => $type,
		'post_author'  => $author->ID,
	);
	$date = mossgrove_field( $f, 'date' );
	if ( '' !== $date ) {
		$time = strtotime( $date );
		if ( false === $time ) {
			mossgrove_fail( '无法识别的日期：' . $date );
		}
		$post['post_date'] = gmdate( 'Y-m-d H:i:s', $time );
	}
	$categories = mossgrove_categories( mossgrove_field( $f, 'category' ) );

	// wp_insert_post expects the slashed form of a request.
	$id = wp_insert_post( wp_slash( $post ), true );
	if ( is_wp_error( $id ) ) {
		mossgrove_fail( '文章无法保存：' . $id->get_error_message() );
	}
	if ( $categories ) {
		wp_set_post_terms( $id, $categories, 'category' );
	}
	$tags = mossgrove_list( mossgrove_field( $f, 'tags' ) );
	if ( $tags ) {
		wp_set_post_terms( $id, $tags, 'post_tag' );
	}
	foreach ( $f as $name => $value ) {
		// Custom fields; names with a leading "_" belong to WordPress and plugins.
		if ( preg_match( '/^meta_([A-Za-z0-9][A-Za-z0-9_\-]*)$/', $name, $m ) ) {
			update_post_meta( $id, $m[1], wp_slash( trim( $value ) ) );
		}
	}

	$warnings = mossgrove_pictures( $f, $id, $content );
	return '[reply]postid=' . $id . '[/reply]' . ( $warnings ? "\n" . implode( "\n", $warnings ) : '' );
}

// The post's pictures become media attachments: the uploaded files first, then the
// pictures the content shows; the content is pointed at the attachments, and the picture
// named by "thumb" (else the first one) becomes the featured image. A picture that cannot
// be saved leaves the post as it is and is reported.
function mossgrove_pictures( array $f, $id, $content ) {
	$urls = array_filter( mossgrove_list( mossgrove_field( $f, 'files' ) ), 'mossgrove_is_picture' );
	if ( preg_match_all( '/<img[^>]+src\s*=\s*["\']?([^"\'\s>]+)/i', $content, $m ) ) {
		$urls = array_merge( $urls, array_map( 'html_entity_decode', $m[1] ) );
	}
	$urls  = array_values( array_unique( $urls ) );
	$thumb = mossgrove_field( $f, 'thumb' );
	if ( '' !== $thumb && ! in_array( $thumb, $urls, true ) ) {
		$urls[] = $thumb;
	}
	if ( ! $urls ) {
		return array();
	}
	$warnings = array();
	$featured = 0;
	$changed  = $content;
	foreach ( $urls as $url ) {
		$attachment = mossgrove_attach( $url, $id );
		if ( is_wp_error( $attachment ) ) {
			$warnings[] = '警告：图片未能保存到媒体库：' . $url . '（' . $attachment->get_error_message() . '）';
			continue;
		}
		$local = wp_get_attachment_url( $attachment );
		if ( $local && $local !== $url ) {
			$changed = str_replace( $url, $local, $changed );
		}
		if ( ( '' === $thumb && ! $featured ) || $url === $thumb ) {
			$featured = $attachment;
		}
	}
	if ( $featured ) {
		set_post_thumbnail( $id, $featured );
	}
	if ( $changed !== $content ) {
		wp_update_post( wp_slash( array( 'ID' => $id, 'post_content' => $changed ) ) );
	}
	return $warnings;
}

function mossgrove_reply( array $f ) {
	$post_id = (int) mossgrove_field( $f, 'postid' );
	$post    = $post_id ? get_post( $post_id ) : null;
	if ( ! $post || in_array( $post->post_type, array( 'attachment', 'revision', 'nav_menu_item' ), true ) ) {
		mossgrove_fail( '回复的文章不存在（postid=' . mossgrove_field( $f, 'postid' ) . '）' );
	}
	$text = trim( isset( $f['content'] ) ? $f['content'] : '' );
	if ( '' === $text ) {
		mossgrove_fail( '回复内容为空' );
	}
	$author = mossgrove_field( $f, 'reply_author' );
	if ( '' === $author ) {
		$author = mossgrove_field( $f, 'username', '访客' );
	}
	$comment = array(
		'comment_post_ID'      => $post->ID,
		'comment_author'       => $author,
		'comment_content'      => $text,
		'comment_approved'     => 1,
		'comment_type'         => 'comment',
		'comment_author_email' => '',
		'comment_author_url'   => '',
		'comment_author_IP'    => '',
		'comment_agent'        => 'Mossgrove',
		'user_id'              => 0,
	);
	$date = mossgrove_field( $f, 'reply_date' );
	if ( '' !== $date ) {
		$time = strtotime( $date );
		if ( false === $time ) {
			mossgrove_fail( '无法识别的回复日期：' . $date );
		}
		$comment['comment_date']     = gmdate( 'Y-m-d H:i:s', $time );
		$comment['comment_date_gmt'] = get_gmt_from_date( $comment['comment_date'] );
	}
	// The comment filters, like wp_insert_comment, take the slashed form.
	$id = wp_insert_comment( wp_filter_comment( wp_slash( $comment ) ) );
	if ( ! $id ) {
		mossgrove_fail( '回复无法保存' );
	}
	return '[ok]';
}

if ( ! file_exists( __DIR__ . '/wp-load.php' ) ) {
	mossgrove_fail( '接口文件须放在 WordPress 网站根目录（wp-load.php 所在目录）' );
}
require_once __DIR__ . '/wp-load.php';

$mossgrove_fields = mossgrove_fields( $mossgrove_raw );

$mossgrove_secret = defined( 'MOSSGROVE_KEY' ) ? (string) MOSSGROVE_KEY : $mossgrove_key;
// A short key is easy to guess over many requests; such an interface stays closed.
if ( strlen( $mossgrove_secret ) < 8 ) {
	mossgrove_fail( '接口未设置密钥（至少8个字符），请在 wp-config.php 中定义 MOSSGROVE_KEY' );
}
if ( ! hash_equals( $mossgrove_secret, mossgrove_field( $mossgrove_fields, 'key' ) ) ) {
	mossgrove_fail( '密钥不正确' );
}

$mossgrove_do = mossgrove_field( $mossgrove_fields, 'do' );
if ( '' === $mossgrove_do ) {
	$mossgrove_do = isset( $mossgrove_fields['replyno'] ) ? 'reply' : 'post';
}

switch ( $mossgrove_do ) {
	case 'check':
		mossgrove_answer( mossgrove_check( $mossgrove_fields ) );
	case 'post':
		mossgrove_answer( mossgrove_post( $mossgrove_fields ) );
	case 'reply':
		mossgrove_answer( mossgrove_reply( $mossgrove_fields ) );
	default:
		mossgrove_fail( '未知的操作 do=' . $mossgrove_do . '（可用 check、post、reply）' );
}
